#pragma once
// Audio input: the default input device of the default host, its default input
// configuration, and input streams that deliver device buffers to a callback.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <variant>

#include "base/result.hpp"

namespace platform::audio_input {

enum class SampleFormat { I8, I16, I32, U8, U16, U32, F32, F64 };

inline std::string to_string(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8:
      return "i8";
    case SampleFormat::I16:
      return "i16";
    case SampleFormat::I32:
      return "i32";
    case SampleFormat::U8:
      return "u8";
    case SampleFormat::U16:
      return "u16";
    case SampleFormat::U32:
      return "u32";
    case SampleFormat::F32:
      return "f32";
    case SampleFormat::F64:
      return "f64";
  }
  return "unknown";
}

// The buffer sizes, in frames, that a device accepts.
struct SupportedBufferSize {
  bool known = false;
  std::uint32_t min = 0;
  std::uint32_t max = 0;
  bool operator==(const SupportedBufferSize&) const = default;
};

// "Range { min: 256, max: 4096 }" or "Unknown".
inline std::string debug_text(const SupportedBufferSize& size) {
  if (!size.known) return "Unknown";
  return "Range { min: " + std::to_string(size.min) + ", max: " + std::to_string(size.max) + " }";
}

struct SupportedInputConfig {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  SupportedBufferSize buffer_size;
  SampleFormat sample_format = SampleFormat::F32;
};

struct StreamConfig {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint32_t buffer_frames = 0;  // 0: the device's default buffer size
};

struct StreamError {
  enum class Kind { device_not_available, backend_specific };
  Kind kind = Kind::backend_specific;
  std::string description;

  std::string text() const {
    if (kind == Kind::device_not_available)
      return "The requested device is no longer available. For example, it has been unplugged.";
    return "A backend-specific error has occurred: " + description;
  }
};

// Each device buffer holds frames x channels samples, interleaved frame by frame.
using DataCallback =
    std::variant<std::function<void(std::span<const std::int16_t>)>,
                 std::function<void(std::span<const std::uint16_t>)>, std::function<void(std::span<const float>)>>;
using ErrorCallback = std::function<void(const StreamError&)>;

class Stream {
 public:
  virtual ~Stream() = default;
  virtual base::Status play() = 0;
  virtual base::Status pause() = 0;
};

class Device {
 public:
  virtual ~Device() = default;
  virtual base::Result<std::string> name() const = 0;
  virtual base::Result<SupportedInputConfig> default_input_config() const = 0;
  // The callback's sample type must match `format`. Device loss pauses the stream
  // and calls `on_error` with a device_not_available error. Callbacks run on the
  // layer's own thread and must not throw.
  virtual base::Result<std::unique_ptr<Stream>> build_input_stream(const StreamConfig& config, SampleFormat format,
                                                                    DataCallback on_data, ErrorCallback on_error) = 0;
};

class Host {
 public:
  virtual ~Host() = default;
  virtual std::shared_ptr<Device> default_input_device() = 0;
};

// The system's default host (PulseAudio).
std::shared_ptr<Host> default_host();

}  // namespace platform::audio_input
