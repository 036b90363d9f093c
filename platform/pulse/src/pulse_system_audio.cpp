// System audio on PulseAudio: the monitor of the default sink, recorded as
// 32-bit float and handed out as planar channel buffers. Displays come from the
// monitor list the caller hands in.

#include <cstring>
#include <mutex>

#include "platform/system_audio.hpp"
#include "pulse_connection.hpp"

namespace platform::system_audio {
namespace {

using pulse::Connection;
using pulse::RecordStream;

// Capture settings are 48000 Hz stereo in 1024-frame buffers, so each delivered buffer covers 1024
// / 48000, about 21.3 ms.
constexpr std::uint32_t capture_rate = 48000;
constexpr std::uint8_t capture_channels = 2;
constexpr std::uint32_t frames_per_buffer = 1024;

// Laid out like a Core Audio stream description, one "name: value" per line.
class LinearPcmDescription : public FormatDescription {
 public:
  LinearPcmDescription(std::uint32_t rate, std::uint32_t channels) : rate_(rate), channels_(channels) {}
  // Only the sample rate and the channel count come from the constructor; every other field of the
  // description is fixed text.
  std::string description_text() const override {
    return "<CMAudioFormatDescription>{\n"
           "\tmediaType:'soun' \n"
           "\tmediaSubType:'lpcm' \n"
           "\tmediaSpecific: {\n"
           "\t\tASBD: {\n"
           "\t\t\tmSampleRate: " +
           std::to_string(rate_) +
           ".000000 \n"
           "\t\t\tmFormatID: 'lpcm' \n"
           "\t\t\tmFormatFlags: 0x29 \n"
           "\t\t\tmBytesPerPacket: 4 \n"
           "\t\t\tmFramesPerPacket: 1 \n"
           "\t\t\tmBytesPerFrame: 4 \n"
           "\t\t\tmChannelsPerFrame: " +
           std::to_string(channels_) +
           " \n"
           "\t\t\tmBitsPerChannel: 32 \t} \n"
           "\t}\n"
           "}";
  }

 private:
  std::uint32_t rate_;
  std::uint32_t channels_;
};

// Holds one device buffer reordered from interleaved frames into one byte plane per channel,
// sharing a single format description among all buffers of a capture.
class PlanarSampleBuffer : public SampleBuffer {
 public:
  PlanarSampleBuffer(std::shared_ptr<const FormatDescription> format, const std::vector<std::uint8_t>& interleaved,
                     std::uint32_t channels)
      : format_(std::move(format)), planes_(channels) {
    // With 2 channels an 8192-byte input is 8192 / (4 * 2) = 1024 frames, giving two planes of
    // 4096 bytes; trailing bytes that do not fill a whole frame are ignored.
    const std::size_t frames = interleaved.size() / (sizeof(float) * channels);
    for (auto& plane : planes_) plane.resize(frames * sizeof(float));
    const auto* in = interleaved.data();
    // Walks the input once in frame order: sample c of frame f lands at byte f * 4 of plane c.
    for (std::size_t f = 0; f < frames; ++f)
      for (std::uint32_t c = 0; c < channels; ++c, in += sizeof(float))
        std::memcpy(planes_[c].data() + f * sizeof(float), in, sizeof(float));
  }
  std::shared_ptr<const FormatDescription> format_description() const override { return format_; }
  // Builds a new list on each call, with one entry per plane in channel order.
  base::Result<std::vector<AudioBuffer>> audio_buffer_list() const override {
    std::vector<AudioBuffer> list;
    for (const auto& plane : planes_) list.push_back({1, plane});
    return list;
  }

 private:
  std::shared_ptr<const FormatDescription> format_;
  std::vector<std::vector<std::uint8_t>> planes_;
};

// Records the default sink's monitor while capturing; mutex_ guards the outputs and the record
// stream against concurrent start, stop and output registration.
class PulseCaptureStream : public Stream {
 public:
  explicit PulseCaptureStream(StreamConfiguration configuration) : configuration_(configuration) {}

  // Outputs of other types are accepted but dropped. Outputs added after start_capture are not
  // seen by a running capture, because its handler keeps the list copied at start.
  base::Status add_stream_output(std::shared_ptr<StreamOutput> output, OutputType type) override {
    std::lock_guard lock(mutex_);
    if (type == OutputType::audio) audio_outputs_.push_back(std::move(output));
    return {};
  }

  base::Status start_capture() override {
    std::lock_guard lock(mutex_);
    // A second start fails instead of opening a second connection.
    if (record_) return base::fail("The stream is already capturing");
    // A configuration without audio succeeds without connecting and leaves record_ empty, so a
    // later stop_capture reports that the stream is not capturing.
    if (!configuration_.captures_audio()) return {};
    auto connection = Connection::open("system audio");
    if (!connection) return base::fail(std::move(connection).error());
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, capture_rate, capture_channels};
    auto format = std::make_shared<LinearPcmDescription>(capture_rate, capture_channels);
    // The handler runs on the record stream's delivery thread, so it keeps its own copies of the
    // outputs and the format instead of touching members guarded by mutex_.
    auto outputs = audio_outputs_;
    auto handler = [format, outputs](RecordStream::Item& item) {
      auto* bytes = std::get_if<std::vector<std::uint8_t>>(&item);
      if (!bytes) return;  // the sink went away: the capture just goes quiet
      PlanarSampleBuffer buffer(format, *bytes, capture_channels);
      for (const auto& output : outputs) output->did_output_sample_buffer(buffer, OutputType::audio);
    };
    // Each fragment is 1024 frames of the float stereo spec, 1024 * 8 = 8192 bytes, which is the
    // size PlanarSampleBuffer then splits.
    auto record =
        RecordStream::open(std::move(*connection), "@DEFAULT_MONITOR@", spec,
                           frames_per_buffer * static_cast<std::uint32_t>(pa_frame_size(&spec)), std::move(handler));
    if (!record) return base::fail(std::move(record).error());
    // The stream opens corked and delivers nothing until uncorked; if uncorking fails, the local
    // record is destroyed on return and record_ stays empty.
    if (auto playing = (*record)->set_corked(false); !playing) return playing;
    record_ = std::move(*record);
    return {};
  }

  base::Status stop_capture() override {
    std::unique_ptr<RecordStream> record;
    {
      std::lock_guard lock(mutex_);
      // The stream is moved out under the lock and destroyed on return, after the lock is
      // released, so the destructor's wait for the delivery thread does not hold mutex_.
      record = std::move(record_);
    }
    if (!record) return base::fail("The stream is not capturing");
    return {};
  }

 private:
  std::mutex mutex_;
  StreamConfiguration configuration_;
  std::vector<std::shared_ptr<StreamOutput>> audio_outputs_;
  std::unique_ptr<RecordStream> record_;
};

// Lists displays from the injected monitor callback and hands out capture streams; the content
// filter passed to make_stream does not affect the stream.
class PulseCaptureSystem : public CaptureSystem {
 public:
  explicit PulseCaptureSystem(MonitorList list_monitors) : list_monitors_(std::move(list_monitors)) {}

  base::Result<ShareableContent> shareable_content() override {
    auto monitors = list_monitors_();
    if (!monitors) return base::fail(std::move(monitors).error());
    ShareableContent content;
    // Copies the id, name, position and size of each monitor in order; any other monitor fields
    // are not carried over.
    for (const auto& m : *monitors) content.displays.push_back({m.id, m.name, m.x, m.y, m.width, m.height});
    return content;
  }

  base::Result<std::shared_ptr<Stream>> make_stream(const ContentFilter&,
                                                     const StreamConfiguration& configuration) override {
    return std::shared_ptr<Stream>(std::make_shared<PulseCaptureStream>(configuration));
  }

 private:
  MonitorList list_monitors_;
};

}  // namespace

// Builds the capture system for this platform around the given monitor lister.
std::shared_ptr<CaptureSystem> default_capture_system(MonitorList list_monitors) {
  return std::make_shared<PulseCaptureSystem>(std::move(list_monitors));
}

}  // namespace platform::system_audio
