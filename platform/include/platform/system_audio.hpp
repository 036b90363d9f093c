#pragma once
// Capture of the audio the computer plays, shaped as a screen-capture stream:
// shareable content lists the displays, a stream is made on one display with a
// configuration, and registered output handlers receive sample buffers on one
// output thread. Audio arrives as planar channel buffers with a format
// description whose text carries "mSampleRate:" and "mBitsPerChannel:" lines.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/monitors.hpp"
#include "base/result.hpp"

namespace platform::system_audio {

struct Display {
  std::uint32_t display_id = 0;
  std::string name;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const Display&) const = default;
};

// `Display { display_id: 1, name: "screen", frame: (0, 0, 1920, 1080) }`
inline std::string debug_text(const Display& d) {
  return "Display { display_id: " + std::to_string(d.display_id) + ", name: \"" + d.name + "\", frame: (" +
         std::to_string(d.x) + ", " + std::to_string(d.y) + ", " + std::to_string(d.width) + ", " +
         std::to_string(d.height) + ") }";
}

struct ShareableContent {
  std::vector<Display> displays;
};

class StreamConfiguration {
 public:
  base::Status set_captures_audio(bool on) {
    captures_audio_ = on;
    return {};
  }
  base::Status set_width(std::uint32_t width) {
    if (width == 0) return base::fail("width must be positive");
    width_ = width;
    return {};
  }
  base::Status set_height(std::uint32_t height) {
    if (height == 0) return base::fail("height must be positive");
    height_ = height;
    return {};
  }
  bool captures_audio() const { return captures_audio_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }

 private:
  bool captures_audio_ = false;
  std::uint32_t width_ = 1920;
  std::uint32_t height_ = 1080;
};

struct ContentFilter {
  Display display;
};

struct AudioBuffer {
  std::uint32_t number_channels = 1;
  std::span<const std::uint8_t> data;
};

class FormatDescription {
 public:
  virtual ~FormatDescription() = default;
  virtual std::string description_text() const = 0;
};

class SampleBuffer {
 public:
  virtual ~SampleBuffer() = default;
  // Null when the buffer carries no format description.
  virtual std::shared_ptr<const FormatDescription> format_description() const = 0;
  virtual base::Result<std::vector<AudioBuffer>> audio_buffer_list() const = 0;
};

enum class OutputType { screen, audio };

class StreamOutput {
 public:
  virtual ~StreamOutput() = default;
  // Called on the stream's output thread, one buffer at a time. Must not throw.
  virtual void did_output_sample_buffer(const SampleBuffer& buffer, OutputType type) = 0;
};

class Stream {
 public:
  virtual ~Stream() = default;
  virtual base::Status add_stream_output(std::shared_ptr<StreamOutput> output, OutputType type) = 0;
  virtual base::Status start_capture() = 0;
  // Waits until no output handler runs any more.
  virtual base::Status stop_capture() = 0;
};

class CaptureSystem {
 public:
  virtual ~CaptureSystem() = default;
  virtual base::Result<ShareableContent> shareable_content() = 0;
  virtual base::Result<std::shared_ptr<Stream>> make_stream(const ContentFilter& filter,
                                                             const StreamConfiguration& configuration) = 0;
};

// Lists the monitors that shareable content offers as displays, in their order.
using MonitorList = std::function<base::Result<std::vector<monitors::Monitor>>()>;

// Displays from `list_monitors` (the X11 layer's monitors::list_monitors in the
// program), audio from the monitor of the default PulseAudio sink.
std::shared_ptr<CaptureSystem> default_capture_system(MonitorList list_monitors);

}  // namespace platform::system_audio
