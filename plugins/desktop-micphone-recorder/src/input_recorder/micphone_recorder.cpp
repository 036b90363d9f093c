#include "input_recorder/micphone_recorder.hpp"
#include "base/print_line.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdio>
#include <cstdlib>

namespace desktop_micphone_recorder::input_recorder {

namespace audio_input = platform::audio_input;
using CommandChannel = platform::AsyncChannel<StreamCommand>;

struct MicphoneRecorder::Shared {
  std::shared_ptr<CommandChannel> command_tx;
  // The start that counts as recording, from its successful answer until the
  // next stop; 0 while idle. The control thread clears it only for the start
  // whose stream failed, and a stop only for the start it saw: never for a
  // later one.
  std::atomic<std::uint64_t> recording_start{0};
  // Numbers the starts.
  std::atomic<std::uint64_t> last_start{0};
  std::shared_ptr<platform::AudioChannel> audio_tx;
  std::shared_ptr<StatusChannel> status_tx;
  shell::AsyncLocked<std::optional<audio_input::StreamConfig>> output_config;
  std::mutex resampler_mutex;
  std::unique_ptr<platform::SincResampler> resampler;
  std::atomic<std::size_t> last_chunk_len{0};
  std::shared_ptr<audio_input::Host> host;
};

namespace {

std::string debug_quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

void send_status(StatusChannel& channel, RecorderStatus status, const char* failure_line) {
  if (platform::blocking_send(channel, std::move(status))) base::print_line(stderr, failure_line);
}

// Sums each frame's channels of one device buffer, then resamples that one
// channel and pushes the block. Folding comes first: resampled interleaved,
// the channels would pass the anti-alias filter as one signal at C times the
// rate, and everything above the target's Nyquist frequency would fold back.
void on_input_data(MicphoneRecorder::Shared& shared, std::span<const float> samples, std::uint16_t channels,
                   std::uint32_t input_rate, std::uint32_t target_rate) {
  const std::size_t count = samples.size();
  if (count == 0 || channels == 0) return;
  std::vector<float> folded;
  std::span<const float> mono = samples;
  if (channels > 1) {
    // A last incomplete frame is dropped.
    folded.resize(count / channels);
    for (std::size_t k = 0; k < folded.size(); ++k) {
      float sum = -0.0f;
      for (std::size_t c = 0; c < channels; ++c) sum += samples[k * channels + c];
      folded[k] = sum;
    }
    mono = folded;
  }
  if (mono.empty()) return;

  std::lock_guard lock(shared.resampler_mutex);
  if (count != shared.last_chunk_len.load()) {
    shared.last_chunk_len.store(count);
    auto built = MicphoneRecorder::create_resampler(input_rate, target_rate, 1, mono.size());
    if (built) {
      shared.resampler = std::move(*built);
    } else {
      shared.resampler.reset();
      base::print_line(stderr, "Failed to create resampler: " + built.error());
    }
  }
  if (!shared.resampler) return;

  auto resampled = shared.resampler->process(mono);
  if (!resampled) {
    base::print_line(stderr, "Failed to resample audio: " + resampled.error());
    return;
  }
  if (platform::blocking_send(*shared.audio_tx, std::move(*resampled))) base::print_line(stderr, "Failed to send audio data");
}

void on_stream_error(MicphoneRecorder::Shared& shared, const audio_input::StreamError& error) {
  send_status(*shared.status_tx, RecorderStatus::error(error.text()), "Failed to send error status");
}

template <class Sample, class Convert>
std::function<void(std::span<const Sample>)> converting_callback(
    const std::shared_ptr<MicphoneRecorder::Shared>& shared, std::uint16_t channels, std::uint32_t input_rate,
    std::uint32_t target_rate, Convert convert) {
  // Weak: a device layer may keep its callbacks past the recorder.
  std::weak_ptr<MicphoneRecorder::Shared> weak = shared;
  return [weak, channels, input_rate, target_rate, convert](std::span<const Sample> data) {
    auto recorder = weak.lock();
    if (!recorder) return;
    std::vector<float> samples(data.size());
    for (std::size_t i = 0; i < data.size(); ++i) samples[i] = convert(data[i]);
    on_input_data(*recorder, samples, channels, input_rate, target_rate);
  };
}

base::Result<std::unique_ptr<audio_input::Stream>> create_stream(
    const std::shared_ptr<MicphoneRecorder::Shared>& shared, audio_input::Device& device,
    const audio_input::SupportedInputConfig& config, std::uint32_t target_rate) {
  base::print_line(stdout, "input_sample_rate: " + std::to_string(config.sample_rate) + " ");
  base::print_line(stdout, "channels: " + std::to_string(config.channels) + " ");

  const auto channels = config.channels;
  const auto rate = config.sample_rate;
  audio_input::DataCallback on_data;
  switch (config.sample_format) {
    case audio_input::SampleFormat::I16:  // input_callback_i16
      on_data = converting_callback<std::int16_t>(shared, channels, rate, target_rate,
                                                  [](std::int16_t s) { return static_cast<float>(s) / 32767.0f; });
      break;
    case audio_input::SampleFormat::U16:  // input_callback_u16, re-centred so that silence reads 0
      on_data = converting_callback<std::uint16_t>(shared, channels, rate, target_rate, [](std::uint16_t s) {
        return static_cast<float>(static_cast<std::int32_t>(s) - 32768) / 32767.0f;
      });
      break;
    case audio_input::SampleFormat::F32:  // input_callback_f32
      on_data = converting_callback<float>(shared, channels, rate, target_rate, [](float s) { return s; });
      break;
    default:
      return base::fail("Unsupported sample format");
  }
  std::weak_ptr<MicphoneRecorder::Shared> weak_shared = shared;
  auto on_error = [weak = weak_shared](const audio_input::StreamError& error) {
    if (auto s = weak.lock()) on_stream_error(*s, error);
  };
  auto stream = device.build_input_stream({channels, rate, 0}, config.sample_format, std::move(on_data), on_error);
  if (!stream) return base::fail(std::move(stream).error());
  shared->last_chunk_len.store(0);
  return std::move(*stream);
}

// A start whose stream could not be built or played leaves the recorder idle,
// unless a stop and a newer start have come since.
void start_failed(MicphoneRecorder::Shared& shared, std::uint64_t start, const std::string& error) {
  auto expected = start;
  shared.recording_start.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
  send_status(*shared.status_tx, RecorderStatus::error(error), "Failed to send error status");
}

// Takes the commands in the order they were sent, so a stop that follows a
// start stops what that start opened.
void control_thread(std::shared_ptr<MicphoneRecorder::Shared> shared) {
  std::unique_ptr<audio_input::Stream> stream;
  while (auto command = platform::blocking_receive(*shared->command_tx)) {
    if (auto* start = std::get_if<StreamCommand::Start>(&command->value)) {
      if (stream) continue;
      auto built = create_stream(shared, *start->device, start->config, start->target_rate);
      if (!built) {
        start_failed(*shared, start->id, built.error());
        continue;
      }
      auto played = (*built)->play();
      if (!played) {
        start_failed(*shared, start->id, played.error());
        continue;
      }
      stream = std::move(*built);
      base::print_line(stdout, "Audio stream started playing");
      send_status(*shared->status_tx, RecorderStatus::started(), "Failed to send start status");
    } else if (stream) {
      auto paused = stream->pause();
      if (!paused)
        send_status(*shared->status_tx, RecorderStatus::error(paused.error()), "Failed to send error status");
      else
        base::print_line(stdout, "Audio stream paused");
      send_status(*shared->status_tx, RecorderStatus::stopped(), "Failed to send stop status");
      stream.reset();
    }
  }
}

}  // namespace

MicphoneRecorder::MicphoneRecorder(std::shared_ptr<platform::AudioChannel> audio_tx,
                                   std::shared_ptr<StatusChannel> status_tx, std::shared_ptr<audio_input::Host> host)
    : shared_(std::make_shared<Shared>()) {
  // On the executor of the plug-in's own channels: the control thread waits
  // for commands on a context of its own (blocking_receive), so the channel
  // needs no executor that runs anything.
  shared_->command_tx = std::make_shared<CommandChannel>(audio_tx->get_executor(), command_capacity);
  shared_->audio_tx = std::move(audio_tx);
  shared_->status_tx = std::move(status_tx);
  shared_->host = std::move(host);
  try {
    control_ = std::thread(control_thread, shared_);
  } catch (const std::system_error&) {
    base::print_line(stderr, "failed to spawn thread");
    std::abort();
  }
}

MicphoneRecorder::~MicphoneRecorder() {
  shared_->command_tx->close();
  if (control_.joinable()) control_.join();
}

bool MicphoneRecorder::is_recording() const { return shared_->recording_start.load(std::memory_order_acquire) != 0; }

shell::Task<base::Status> MicphoneRecorder::start() {
  if (is_recording()) co_return base::fail("Recording is already in progress");
  auto device = shared_->host ? shared_->host->default_input_device() : nullptr;
  if (!device) co_return base::fail("Failed to get default input device");
  auto name = device->name();
  base::print_line(stdout, "device:::" + (name ? "Ok(" + debug_quoted(*name) + ")" : "Err(" + debug_quoted(name.error()) + ")"));
  auto config = device->default_input_config();
  if (!config) co_return base::fail("Failed to get default input format");
  base::print_line(stdout, "Using config: Channels = " + std::to_string(config->channels) +
             ", Sample Rate = " + std::to_string(config->sample_rate) +
             " Hz, Buffer Size = " + audio_input::debug_text(config->buffer_size));

  std::uint32_t target_rate = default_target_rate;
  {
    auto output_config = co_await shared_->output_config.lock();
    if (*output_config) target_rate = (*output_config)->sample_rate;
  }
  // Counts as recording from here: a stop or a start that follows this
  // answer finds it so, whether or not the control thread has played the
  // stream yet.
  const std::uint64_t id = shared_->last_start.fetch_add(1, std::memory_order_relaxed) + 1;
  std::uint64_t idle = 0;
  if (!shared_->recording_start.compare_exchange_strong(idle, id, std::memory_order_acq_rel))
    co_return base::fail("Recording is already in progress");
  StreamCommand command{StreamCommand::Start{std::move(device), *config, target_rate, id}};
  auto [ec] = co_await shared_->command_tx->async_send(boost::system::error_code{}, std::move(command),
                                                       boost::asio::as_tuple(boost::asio::use_awaitable));
  if (ec) {
    auto claimed = id;
    shared_->recording_start.compare_exchange_strong(claimed, 0, std::memory_order_acq_rel);
    co_return base::fail("channel closed");
  }
  co_return base::Status{};
}

shell::Task<base::Status> MicphoneRecorder::stop() {
  const std::uint64_t seen = shared_->recording_start.load(std::memory_order_acquire);
  if (seen == 0) co_return base::fail("No recording in progress");
  StreamCommand command{StreamCommand::Stop{}};
  auto [ec] = co_await shared_->command_tx->async_send(boost::system::error_code{}, std::move(command),
                                                       boost::asio::as_tuple(boost::asio::use_awaitable));
  if (ec) co_return base::fail("channel closed");
  // The control thread pauses and releases the stream when it reaches the
  // stop, after every command sent before it. A start answered meanwhile,
  // after another stop, came later and keeps its claim.
  auto ended = seen;
  shared_->recording_start.compare_exchange_strong(ended, 0, std::memory_order_acq_rel);
  co_return base::Status{};
}

shell::Task<> MicphoneRecorder::set_config(std::uint32_t sample_rate) {
  auto output_config = co_await shared_->output_config.lock();
  *output_config = audio_input::StreamConfig{1, sample_rate, 0};
}

base::Result<std::unique_ptr<platform::SincResampler>> MicphoneRecorder::create_resampler(std::uint32_t input_rate,
                                                                                           std::uint32_t target_rate,
                                                                                           std::uint16_t channels,
                                                                                           std::size_t chunk) {
  const double ratio = static_cast<double>(target_rate) / static_cast<double>(input_rate);
  base::print_line(stdout, "原采样：" + std::to_string(input_rate) + "， 重采样：" + std::to_string(target_rate) + "，采样比例" +
             platform::format_ratio(ratio) + " , 目标长度" + std::to_string(chunk));
  if (channels != 1) return base::fail("Only one channel is supported");
  return platform::SincResampler::create(input_rate, target_rate, chunk);
}

}  // namespace desktop_micphone_recorder::input_recorder
