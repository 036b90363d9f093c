/*
 * Turns a capture-system stream into float blocks on the audio channel. AudioOutput is called on
 * the stream's output thread and runs each audio sample buffer through AudioProcessor, which reads
 * the input format from the buffer's description text, sums the converted channel buffers and
 * resamples them to the target rate. The result crosses a BlockChannel to a capture thread that
 * forwards it with a blocking send. OutputAudioCapturer owns the stream, the thread and a shared
 * recording flag: start_capture builds them, and stop_capture or the destructor stops the stream,
 * clears the flag and joins the thread.
 */
#include "modules/output_audio_capturer.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <charconv>
#include <cmath>
#include <limits>
#include <sstream>

#include "audio_manager/audio_method/trans.hpp"
#include "platform/log.hpp"
#include "base/print_line.hpp"

namespace mac_speaker_recorder::modules {

namespace system_audio = platform::system_audio;

namespace {

constexpr std::string_view log_target = "output_audio_capturer";
// Holds at most 100 processed blocks; once it is full, the stream's output thread waits in send
// until the capture thread takes one.
constexpr std::size_t block_capacity = 100;
// The capture thread re-checks the recording flag after each wait, so a cleared flag is seen
// within about 100 ms.
constexpr auto block_receive_timeout = std::chrono::milliseconds(100);
const std::string send_error_text = "sending on a closed channel";


// Splits on any run of whitespace and drops empty pieces: "  mSampleRate: 48000 " gives
// "mSampleRate:" and "48000".
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at]))) ++at;
    const std::size_t from = at;
    while (at < line.size() && !std::isspace(static_cast<unsigned char>(line[at]))) ++at;
    if (at > from) out.push_back(line.substr(from, at - from));
  }
  return out;
}

// std::from_chars does not accept a leading '+', so one is stripped first; the whole word must be
// consumed, so "48000.0" gives 48000 while "48000," gives nothing.
std::optional<double> parse_decimal(std::string_view word) {
  if (!word.empty() && word.front() == '+') word.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (ec != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return value;
}

std::optional<std::uint32_t> parse_unsigned(std::string_view word) {
  if (!word.empty() && word.front() == '+') word.remove_prefix(1);
  // After one '+' is stripped, a second sign or an empty word is refused: "+16" gives 16, while
  // "++16", "-16" and "+" give nothing.
  if (word.empty() || word.front() == '-' || word.front() == '+') return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (ec != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return value;
}

// The first word that `parse` accepts on the first line containing `key` that has one.
template <class Parse>
auto find_value(const std::vector<std::string_view>& lines, std::string_view key, Parse parse)
    -> decltype(parse(std::string_view{})) {
  // The key may sit anywhere in the line, and a matching line whose words all fail to parse is
  // passed over for later lines.
  for (auto line : lines) {
    if (line.find(key) == std::string_view::npos) continue;
    for (auto word : words(line))
      if (auto value = parse(word)) return value;
  }
  return std::nullopt;
}

// Cut toward zero, saturating at the ends of the range (NaN gives 0).
std::uint32_t whole_rate(double rate) {
  // Example: 44100.9 gives 44100, -1 gives 0 and 5e9 gives 4294967295.
  if (!(rate > 0)) return 0;
  if (rate >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
    return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(rate);
}

}  // namespace

// Each value is stored only when found, so a description lacking one leaves it at 0 and
// process_audio calls this again on the next buffer.
void AudioProcessor::read_format(const system_audio::SampleBuffer& buffer) {
  auto format = buffer.format_description();
  if (!format) return;
  const std::string text = format->description_text();
  std::vector<std::string_view> lines;
  std::string_view rest = text;
  // Splits the description into lines, dropping a trailing '\r' from each; the views point into
  // the local text, which outlives them.
  for (;;) {
    const auto end = rest.find('\n');
    auto line = rest.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  if (auto rate = find_value(lines, "mSampleRate:", parse_decimal)) {
    input_sample_rate_.store(whole_rate(*rate));
    base::print_line(stdout, "mac-speaker=====》已初始化输入采样率: " + platform::format_ratio(*rate));
  }
  if (auto bits = find_value(lines, "mBitsPerChannel:", parse_unsigned)) {
    bits_per_channel_.store(*bits);
    base::print_line(stdout, "mac-speaker=====》已初始化位深度: " + std::to_string(*bits));
  }
}

std::optional<platform::AudioBlock> AudioProcessor::process_audio(const system_audio::SampleBuffer& buffer) {
  auto list = buffer.audio_buffer_list();
  if (!list) {
    platform::log::error(log_target, "Failed to get audio buffer list: " + list.error());
    return std::nullopt;
  }
  // The format is parsed again on every buffer until both the input rate and the bit depth are
  // non-zero.
  if (input_sample_rate_.load() == 0 || bits_per_channel_.load() == 0) read_format(buffer);

  std::optional<std::vector<float>> sum;
  for (const auto& audio_buffer : *list) {
    // Empty buffers and buffers that fail conversion are skipped, so the sum holds only buffers
    // that converted.
    if (audio_buffer.data.empty()) continue;
    auto samples =
        audio_manager::audio_method::trans::convert_origin_to_f32(audio_buffer.data, bits_per_channel_.load());
    if (!samples) {
      platform::log::warn(log_target, "Failed to convert audio buffer: " + samples.error());
      continue;
    }
    // The first converted buffer becomes the sum and later ones are added sample by sample: two
    // channel buffers of 512 samples at 0.4 give 512 samples at 0.8.
    if (!sum) {
      sum = std::move(*samples);
      continue;
    }
    // A longer later buffer extends the sum instead of losing its tail.
    if (samples->size() > sum->size()) sum->resize(samples->size(), 0.0f);
    for (std::size_t i = 0; i < samples->size(); ++i) (*sum)[i] += (*samples)[i];
  }
  if (!sum) return std::nullopt;

  // An unset target rate reads as 0, the starting value of last_target_rate_, so no resampler is
  // built and samples leave at the input rate.
  const std::uint32_t target = settings_.target_sample_rate.value_or(0);
  if (last_target_rate_.load() != target) {
    last_target_rate_.store(target);
    const std::uint32_t input = input_sample_rate_.load();
    base::print_line(stdout, "原采样：" + std::to_string(input) + "， 重采样：" + std::to_string(target) + "，采样比例" +
               platform::format_ratio(static_cast<double>(target) / static_cast<double>(input)));
    // The resampler is rebuilt whenever the target differs from the one it was built for, the
    // first buffer included, and is given the current sum's length.
    auto built = platform::SincResampler::create(input, target, sum->size());
    // The old resampler is dropped before the result is checked, so a failed build leaves none and
    // later sums pass through unresampled until the target changes again.
    resampler_.reset();
    if (built)
      resampler_ = std::move(*built);
    else
      platform::log::error(log_target, built.error());
    // Samples held back for the old resampler are discarded, so two rates are never mixed in one
    // chunk.
    pending_.clear();
  }
  if (!resampler_) return std::move(*sum);
  return resample(std::move(*sum));
}

// The resampler takes whole chunks; samples short of a chunk wait for the next
// buffer, so buffers of any length are resampled without loss.
platform::AudioBlock AudioProcessor::resample(std::vector<float> sum) {
  // Example: with a chunk of 512 and 300 samples left over, a 512-sample sum makes 812 pending;
  // one chunk is resampled and 300 wait. A call that fills no chunk returns an empty block.
  pending_.insert(pending_.end(), sum.begin(), sum.end());
  const std::size_t chunk = resampler_->chunk();
  platform::AudioBlock block;
  std::size_t used = 0;
  while (pending_.size() - used >= chunk) {
    auto out = resampler_->process(std::span<const float>(pending_).subspan(used, chunk));
    // On a failure the remaining pending samples are appended unresampled and the queue is
    // emptied.
    if (!out) {
      platform::log::warn(log_target, "重采样处理失败：" + out.error());
      block.insert(block.end(), pending_.begin() + static_cast<std::ptrdiff_t>(used), pending_.end());
      used = pending_.size();
      break;
    }
    block.insert(block.end(), out->begin(), out->end());
    used += chunk;
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
  return block;
}

void AudioOutput::did_output_sample_buffer(const system_audio::SampleBuffer& buffer, system_audio::OutputType type) {
  // Only audio outputs are handled; the mutex serialises calls into the processor's resampler and
  // pending samples.
  if (type != system_audio::OutputType::audio) return;
  std::lock_guard lock(processor_mutex_);
  auto block = processor_.process_audio(buffer);
  // Empty blocks, such as a resample call that filled no chunk, are not sent.
  if (!block || block->empty()) return;
  // Send fails only once the capture thread's receiver is gone; the block is then dropped and the
  // failure logged.
  if (!block_sender_.send(std::move(*block)))
    platform::log::error(log_target, "Failed to send processed audio: " + send_error_text);
}

base::Status AudioCapturer::start_capture(std::shared_ptr<system_audio::Stream> stream) {
  base::print_line(stdout, "mac-speaker=====》创建音频处理通道");
  // Each call registers a new output with its own processor, holding a copy of the block sender
  // and of the settings as they are now, so a settings change reaches only the next recording.
  auto output = std::make_shared<AudioOutput>(block_sender_, settings_);
  if (auto added = stream->add_stream_output(output, system_audio::OutputType::audio); !added) return added;
  auto started = stream->start_capture();
  if (!started) {
    std::string quoted = "\"";
    // The error text is quoted with '"' and '\' escaped by a backslash, so a"b prints as "a\"b".
    for (char c : started.error()) quoted += (c == '"' || c == '\\') ? std::string("\\") + c : std::string(1, c);
    base::print_line(stdout, "mac-speaker=====》Error details: " + quoted + "\"");
    return started;
  }
  base::print_line(stdout, "mac-speaker=====》start_capture === by AudioCapturer - stream started successfully");
  return {};
}

namespace {

void capture_thread(AudioCapturer capturer, Blocks::Receiver receiver, std::shared_ptr<std::atomic<bool>> is_recording,
                    std::shared_ptr<platform::AudioChannel> audio_tx, std::shared_ptr<CaptureStatusChannel> status_tx,
                    std::shared_ptr<system_audio::Stream> stream) {
  // A stream that fails to start leaves the loop waiting for the stop with nothing to forward.
  (void)capturer.start_capture(std::move(stream));
  // The loop ends when the flag is cleared, when every block sender is gone or when a forward
  // fails, and a stopped status follows in each case.
  while (is_recording->load(std::memory_order_acquire)) {
    platform::AudioBlock block;
    const auto status = receiver.recv_timeout(block_receive_timeout, block);
    if (status == Blocks::Receiver::Status::disconnected) break;
    if (status == Blocks::Receiver::Status::timeout) continue;
    // A non-empty error code from the blocking send ends forwarding.
    if (auto ec = platform::blocking_send(*audio_tx, std::move(block))) {
      platform::log::error(log_target, "Failed to send audio data: " + ec.message());
      break;
    }
  }
  // Nobody to tell when the plug-in's status receiver is gone.
  (void)platform::blocking_send(*status_tx, CaptureStatus::stopped());
}

}  // namespace

OutputAudioCapturer::OutputAudioCapturer(std::shared_ptr<platform::AudioChannel> audio_tx,
                                         std::shared_ptr<CaptureStatusChannel> status_tx,
                                         std::shared_ptr<system_audio::CaptureSystem> system)
    : system_(std::move(system)), audio_tx_(std::move(audio_tx)), status_tx_(std::move(status_tx)) {}

// The flag is cleared before the join because the loop keeps running while it is set, so the join
// would not return.
OutputAudioCapturer::~OutputAudioCapturer() {
  is_recording_->store(false, std::memory_order_release);
  if (stream_) (void)stream_->stop_capture();
  if (capture_handle_.joinable()) capture_handle_.join();
}

base::Result<std::shared_ptr<system_audio::Stream>> OutputAudioCapturer::create_stream() {
  system_audio::StreamConfiguration configuration;
  if (auto s = configuration.set_captures_audio(true); !s)
    return base::fail("Failed to set captures_audio: " + s.error());
  // The stream asks for audio and a 10 by 10 frame; each step that fails ends with a message
  // naming it.
  if (auto s = configuration.set_width(10); !s) return base::fail("Failed to set width: " + s.error());
  if (auto s = configuration.set_height(10); !s) return base::fail("Failed to set height: " + s.error());
  if (!system_) return base::fail("Failed to get shareable content: no capture system");
  auto content = system_->shareable_content();
  if (!content) return base::fail("Failed to get shareable content: " + content.error());
  if (content->displays.empty()) return base::fail("No display available");
  // The last listed display is used; the sound test checks this against the last monitor in the
  // platform's monitor list.
  const auto& display = content->displays.back();
  base::print_line(stdout, "Starting capture on display: " + system_audio::debug_text(display));
  return system_->make_stream({display}, configuration);
}

base::Status OutputAudioCapturer::start_capture() {
  base::print_line(stdout, "mac-speaker=====》start_capture");
  // A start while recording is refused, leaving the running stream and thread untouched.
  if (is_recording()) return base::fail("Recording is already in progress");
  auto stream = create_stream();
  if (!stream) return base::fail("Failed to create stream: " + stream.error());
  // The stream is kept for stop_capture and the destructor, and the flag is set before the thread
  // starts so its loop does not end at once.
  stream_ = *stream;
  is_recording_->store(true, std::memory_order_release);

  // A fresh channel per recording: the receiver moves into the thread and the sender into the
  // AudioCapturer, which copies it into the stream output.
  auto [sender, receiver] = Blocks::make(block_capacity);
  AudioCapturer capturer(capture_settings_, std::move(sender));
  // The thread stores any exception that escapes capture_thread in this shared outcome, which
  // stop_capture reads after the join.
  auto outcome = std::make_shared<ThreadOutcome>();
  std::thread thread([capturer = std::move(capturer), receiver = std::move(receiver), flag = is_recording_,
                      audio = audio_tx_, status = status_tx_, stream = std::move(*stream), outcome]() mutable {
    try {
      capture_thread(std::move(capturer), std::move(receiver), std::move(flag), std::move(audio), std::move(status),
                     std::move(stream));
    } catch (const std::exception& e) {
      std::lock_guard lock(outcome->mutex);
      outcome->failure = e.what();
    } catch (...) {
      std::lock_guard lock(outcome->mutex);
      outcome->failure = "unknown failure";
    }
  });
  // Assigning over a joinable std::thread calls std::terminate, so a previous handle that is still
  // joinable is detached first.
  if (capture_handle_.joinable()) capture_handle_.detach();
  capture_handle_ = std::move(thread);
  capture_outcome_ = std::move(outcome);
  return {};
}

shell::Task<base::Status> OutputAudioCapturer::stop_capture() {
  base::print_line(stdout, "mac-speaker=====》stop_capture");
  if (!is_recording()) co_return base::fail("No recording in progress");
  base::print_line(stdout, "mac-speaker=====》stop_capture -1");
  // The stream is stopped and released first so no more sample buffers arrive; clearing the flag
  // then lets the thread finish within one receive timeout.
  if (auto stream = std::exchange(stream_, nullptr)) (void)stream->stop_capture();
  is_recording_->store(false, std::memory_order_release);

  if (capture_handle_.joinable()) {
    base::print_line(stdout, "mac-speaker=====》等待捕获线程结束...");
    capture_handle_.join();
    std::optional<std::string> failure;
    {
      std::lock_guard lock(capture_outcome_->mutex);
      failure = capture_outcome_->failure;
    }
    // A thread that ended by exception makes stop_capture fail and return before the stopped
    // status below is sent.
    if (failure) {
      platform::log::error(log_target, "捕获线程结束出错: " + *failure);
      co_return base::fail("Failed to join capturer thread: " + *failure);
    }
    base::print_line(stdout, "mac-speaker=====》捕获线程已成功结束");
  }

  CaptureStatus stopped = CaptureStatus::stopped();
  // This stopped status follows the one the thread sent on leaving, so a listener gets two; a send
  // error is only logged and the stop still succeeds.
  auto [ec] = co_await status_tx_->async_send(boost::system::error_code{}, std::move(stopped),
                                              boost::asio::as_tuple(boost::asio::use_awaitable));
  if (ec) platform::log::error(log_target, "发送停止状态失败: " + ec.message());
  base::print_line(stdout, "mac-speaker=====》stop_capture -3");
  co_return base::Status{};
}

}  // namespace mac_speaker_recorder::modules
