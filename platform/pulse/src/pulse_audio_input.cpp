// The audio-input layer on PulseAudio: the server's default source is the
// default input device.

#include <cstring>

#include "platform/audio_input.hpp"
#include "pulse_connection.hpp"

namespace platform::audio_input {
namespace {

using pulse::Connection;
using pulse::RecordStream;

// Maps the server's sample formats onto the layer's enum. A-law and μ-law count as 16-bit, and
// every format not listed here is reported as I32.
SampleFormat from_pulse(pa_sample_format_t format) {
  switch (format) {
    case PA_SAMPLE_U8:
      return SampleFormat::U8;
    case PA_SAMPLE_S16LE:
    case PA_SAMPLE_S16BE:
    case PA_SAMPLE_ALAW:
    case PA_SAMPLE_ULAW:
      return SampleFormat::I16;
    case PA_SAMPLE_FLOAT32LE:
    case PA_SAMPLE_FLOAT32BE:
      return SampleFormat::F32;
    default:
      return SampleFormat::I32;
  }
}

// Copies the bytes into a typed vector, which gives correct alignment; trailing bytes that do not
// fill a whole sample are dropped. build_input_stream only pairs this with the matching callback
// alternative, so std::get finds it.
template <class Sample>
void deliver_samples(const DataCallback& on_data, const std::vector<std::uint8_t>& bytes) {
  std::vector<Sample> samples(bytes.size() / sizeof(Sample));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(Sample));
  std::get<std::function<void(std::span<const Sample>)>>(on_data)(samples);
}

// The server has no unsigned 16-bit format: it records signed samples, whose
// sign bit flipped gives the offset-binary form.
void deliver_unsigned(const DataCallback& on_data, const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  // Flipping the sign bit: 0x0000 (signed zero) becomes 0x8000 (mid-scale), and 0x8000 (-32768)
  // becomes 0x0000.
  for (auto& s : samples) s ^= 0x8000u;
  std::get<std::function<void(std::span<const std::uint16_t>)>>(on_data)(samples);
}

// Play and pause map to uncorking and corking the record stream. The stream starts corked.
class PulseStream : public Stream {
 public:
  explicit PulseStream(std::unique_ptr<RecordStream> stream) : stream_(std::move(stream)) {}
  base::Status play() override { return stream_->set_corked(false); }
  base::Status pause() override { return stream_->set_corked(true); }

 private:
  std::unique_ptr<RecordStream> stream_;
};

class PulseDevice : public Device {
 public:
  PulseDevice(std::shared_ptr<Connection> connection, std::string source)
      : connection_(std::move(connection)), source_(std::move(source)) {}

  // Asks the server afresh on each call, and prefers the source's description over its internal
  // name when the description is not empty.
  base::Result<std::string> name() const override {
    auto info = connection_->source_info(source_);
    if (!info) return base::fail(std::move(info).error());
    return info->description.empty() ? info->name : info->description;
  }

  // Reports the source's own sample spec, with its format mapped through from_pulse.
  base::Result<SupportedInputConfig> default_input_config() const override {
    auto info = connection_->source_info(source_);
    if (!info) return base::fail(std::move(info).error());
    SupportedInputConfig config;
    config.channels = info->spec.channels;
    config.sample_rate = info->spec.rate;
    config.sample_format = from_pulse(info->spec.format);
    return config;
  }

  base::Result<std::unique_ptr<Stream>> build_input_stream(const StreamConfig& config, SampleFormat format,
                                                            DataCallback on_data, ErrorCallback on_error) override {
    pa_sample_spec spec{};
    spec.rate = config.sample_rate;
    spec.channels = static_cast<std::uint8_t>(config.channels);
    using I16 = std::function<void(std::span<const std::int16_t>)>;
    using U16 = std::function<void(std::span<const std::uint16_t>)>;
    using F32 = std::function<void(std::span<const float>)>;
    void (*deliver)(const DataCallback&, const std::vector<std::uint8_t>&) = nullptr;
    // The requested format and the callback's alternative must agree. Only I16, U16 and F32 are
    // offered, and U16 is recorded as signed little-endian and converted on delivery.
    if (format == SampleFormat::I16 && std::holds_alternative<I16>(on_data)) {
      spec.format = PA_SAMPLE_S16LE;
      deliver = deliver_samples<std::int16_t>;
    } else if (format == SampleFormat::U16 && std::holds_alternative<U16>(on_data)) {
      spec.format = PA_SAMPLE_S16LE;
      deliver = deliver_unsigned;
    } else if (format == SampleFormat::F32 && std::holds_alternative<F32>(on_data)) {
      spec.format = PA_SAMPLE_FLOAT32LE;
      deliver = deliver_samples<float>;
    } else {
      return base::fail("The requested stream configuration is not supported by the device.");
    }
    // Zero channels, or more channels than the server allows, are rejected before any stream is
    // opened.
    if (config.channels == 0 || config.channels > PA_CHANNELS_MAX)
      return base::fail("The requested stream configuration is not supported by the device.");

    // About 10 ms per device buffer unless a size was asked for.
    const std::uint32_t frames = config.buffer_frames ? config.buffer_frames : std::max(1u, config.sample_rate / 100);
    // Runs on the record stream's delivery thread. Data fragments go to `on_data`; a lost stream
    // is reported once through `on_error` with the server's reason.
    auto handler = [on_data = std::move(on_data), on_error = std::move(on_error), deliver](RecordStream::Item& item) {
      if (auto* bytes = std::get_if<std::vector<std::uint8_t>>(&item)) {
        if (!bytes->empty()) deliver(on_data, *bytes);
      } else {
        on_error(StreamError{StreamError::Kind::device_not_available, std::get<pulse::StreamLost>(item).reason});
      }
    };
    // Fragment bytes are frames times frame size. For example, 48000 Hz gives 480 frames; with 2
    // channels of F32 (8 bytes per frame) that is 3840 bytes.
    auto stream = RecordStream::open(connection_, source_.c_str(), spec,
                                     static_cast<std::uint32_t>(frames * pa_frame_size(&spec)), std::move(handler));
    if (!stream) return base::fail(std::move(stream).error());
    return std::unique_ptr<Stream>(new PulseStream(std::move(*stream)));
  }

 private:
  std::shared_ptr<Connection> connection_;
  std::string source_;
};

class PulseHost : public Host {
 public:
  // Opens a new server connection on each call, which the device and all its streams share.
  // Returns null when the server cannot be reached or has no default source.
  std::shared_ptr<Device> default_input_device() override {
    auto connection = Connection::open("audio input");
    if (!connection) return nullptr;
    auto source = (*connection)->default_source_name();
    if (!source) return nullptr;
    return std::make_shared<PulseDevice>(std::move(*connection), std::move(*source));
  }
};

}  // namespace

std::shared_ptr<Host> default_host() { return std::make_shared<PulseHost>(); }

}  // namespace platform::audio_input
