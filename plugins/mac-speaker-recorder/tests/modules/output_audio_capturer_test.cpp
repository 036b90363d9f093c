/*
 * Drives OutputAudioCapturer against a fake capture system whose stream hands scripted sample
 * buffers to every registered output, then reads the mixed blocks from the audio channel and the
 * stopped statuses from the status channel. The fakes describe their format only through
 * description text, which the capturer parses for sample rate and bit depth. The fixture routes
 * log events into a list and captures stdout, so tests can check warnings, errors and the order of
 * printed progress lines. Each test starts through start_recording, which waits until the fake
 * stream's start_capture has run, and stops through a coroutine spawned on the fixture's runtime.
 */
#include "modules/output_audio_capturer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <cmath>
#include <cstring>
#include <numbers>

#include "platform/log.hpp"
#include "test_support/channel_receive.hpp"

namespace {

namespace system_audio = platform::system_audio;
using mac_speaker_recorder::modules::AudioProcessor;
using mac_speaker_recorder::modules::CaptureSettings;
using mac_speaker_recorder::modules::CaptureStatus;
using mac_speaker_recorder::modules::CaptureStatusChannel;
using mac_speaker_recorder::modules::OutputAudioCapturer;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Bounds every wait on a channel or condition, so a capturer that never delivers fails the test
// instead of hanging it.
constexpr auto wait_limit = 10s;

// Mixes tab, space and CR/LF separators around the fields, so the parser must tolerate surrounding
// whitespace; the channel count is always 2.
std::string asbd(const std::string& rate, const std::string& bits) {
  return "<CMAudioFormatDescription>{\n\tmediaSpecific: {\n\t\tASBD: {\n\t\t\tmSampleRate: " + rate +
         " \r\n\t\t\tmChannelsPerFrame: 2 \n\t\t\tmBitsPerChannel: " + bits + " \t} \n\t}\n}";
}

// A format whose only content is the text handed to it.
class TextFormat : public system_audio::FormatDescription {
 public:
  explicit TextFormat(std::string text) : text_(std::move(text)) {}
  std::string description_text() const override { return text_; }

 private:
  std::string text_;
};

class FakeSampleBuffer : public system_audio::SampleBuffer {
 public:
  // An empty format string gives a null format description, so buffers without any format can be
  // fed in.
  FakeSampleBuffer(std::string format, std::vector<std::vector<std::uint8_t>> planes)
      : format_(format.empty() ? nullptr : std::make_shared<TextFormat>(std::move(format))),
        planes_(std::move(planes)) {}
  std::shared_ptr<const system_audio::FormatDescription> format_description() const override { return format_; }
  base::Result<std::vector<system_audio::AudioBuffer>> audio_buffer_list() const override {
    std::vector<system_audio::AudioBuffer> list;
    // Each plane becomes its own audio buffer entry, in the order given.
    for (const auto& p : planes_) list.push_back({1, p});
    return list;
  }

 private:
  std::shared_ptr<const system_audio::FormatDescription> format_;
  std::vector<std::vector<std::uint8_t>> planes_;
};

// Copies the floats' in-memory bytes, 4 per sample, so 1024 samples give 4096 bytes; the empty
// check keeps memcpy away from a possibly null data pointer.
std::vector<std::uint8_t> float_bytes(const std::vector<float>& samples) {
  std::vector<std::uint8_t> bytes(samples.size() * 4);
  if (!samples.empty()) std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

// A float stereo buffer at 48000 whose channels are `left` and `right`.
FakeSampleBuffer stereo(const std::vector<float>& left, const std::vector<float>& right) {
  return FakeSampleBuffer(asbd("48000.000000", "32"), {float_bytes(left), float_bytes(right)});
}

// Records the outputs the capturer registers, flags the start under the mutex and counts stops.
class FakeStream : public system_audio::Stream {
 public:
  std::string start_error;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::shared_ptr<system_audio::StreamOutput>> outputs;
  bool started = false;
  int stops = 0;

  base::Status add_stream_output(std::shared_ptr<system_audio::StreamOutput> output,
                                  system_audio::OutputType) override {
    std::lock_guard lock(mutex);
    outputs.push_back(std::move(output));
    return {};
  }
  base::Status start_capture() override {
    {
      std::lock_guard lock(mutex);
      started = true;
    }
    changed.notify_all();
    // The failure is returned only after started is set and waiters are woken, so wait_started
    // succeeds for a refusing stream too.
    if (!start_error.empty()) return base::fail(start_error);
    return {};
  }
  base::Status stop_capture() override {
    std::lock_guard lock(mutex);
    ++stops;
    return {};
  }
  // False when start_capture has not run within wait_limit.
  bool wait_started() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, wait_limit, [&] { return started; });
  }
  // Copies the output list under the lock and calls the outputs after releasing it, synchronously
  // on the calling thread.
  void deliver(const system_audio::SampleBuffer& buffer,
               system_audio::OutputType type = system_audio::OutputType::audio) {
    std::vector<std::shared_ptr<system_audio::StreamOutput>> now;
    {
      std::lock_guard lock(mutex);
      now = outputs;
    }
    for (auto& o : now) o->did_output_sample_buffer(buffer, type);
  }
};

// Offers two displays by default and builds a fresh FakeStream on each make_stream, passing on the
// configured start error; a non-empty content_error makes shareable_content fail.
class FakeSystem : public system_audio::CaptureSystem {
 public:
  std::vector<system_audio::Display> displays{{1, "left", 0, 0, 1920, 1080}, {2, "right", 1920, 0, 1280, 1024}};
  std::string content_error;
  std::string start_error;
  std::shared_ptr<FakeStream> stream;
  system_audio::Display used;

  base::Result<system_audio::ShareableContent> shareable_content() override {
    if (!content_error.empty()) return base::fail(content_error);
    return system_audio::ShareableContent{displays};
  }
  base::Result<std::shared_ptr<system_audio::Stream>> make_stream(
      const system_audio::ContentFilter& filter, const system_audio::StreamConfiguration& c) override {
    // A capturer that asks for no audio or another frame size fails the running test here.
    EXPECT_TRUE(c.captures_audio());
    EXPECT_EQ(c.width(), 10u);
    EXPECT_EQ(c.height(), 10u);
    // Lets tests check which display was picked; the first test expects id 2, the last of the two.
    used = filter.display;
    stream = std::make_shared<FakeStream>();
    stream->start_error = start_error;
    return std::shared_ptr<system_audio::Stream>(stream);
  }
};

struct LogEvent {
  platform::log::Level level;
  std::string message;
};

class OutputAudioCapturerTest : public ::testing::Test {
 protected:
  // The sink takes the mutex because the capture thread may log while the test thread reads
  // events; stdout is captured from the start so progress lines can be checked.
  void SetUp() override {
    platform::log::set_sink([this](platform::log::Level level, std::string_view, std::string_view message) {
      std::lock_guard lock(log_mutex);
      events.push_back({level, std::string(message)});
    });
    testing::internal::CaptureStdout();
  }
  // Captured stdout must be released exactly once, so it is read here only when no test took it.
  void TearDown() override {
    platform::close_channel(*audio);
    platform::close_channel(*status);
    capturer.reset();
    platform::log::set_sink({});
    if (!stdout_taken) testing::internal::GetCapturedStdout();
  }

  std::string take_stdout() {
    stdout_taken = true;
    return testing::internal::GetCapturedStdout();
  }
  std::vector<std::string> logged(platform::log::Level level) {
    std::lock_guard lock(log_mutex);
    std::vector<std::string> out;
    for (const auto& e : events)
      if (e.level == level) out.push_back(e.message);
    return out;
  }

  // Fails unless the start succeeded, a stream was made and its start_capture ran.
  void start_recording() {
    auto started = capturer->start_capture();
    ASSERT_TRUE(started) << started.error();
    ASSERT_TRUE(system->stream);
    ASSERT_TRUE(system->stream->wait_started());
  }
  // stop_capture is a coroutine, so it runs on the runtime's executor while the test blocks on the
  // future for its Status.
  base::Status stop() {
    return boost::asio::co_spawn(runtime.executor(), capturer->stop_capture(), boost::asio::use_future).get();
  }
  // The next block forwarded by the capture thread.
  platform::AudioBlock next_block() {
    auto block = test_support::receive_within(*audio, wait_limit);
    EXPECT_TRUE(block) << "no block arrived";
    // On timeout it records a failure and returns an empty block, so the caller goes on.
    return block.value_or(platform::AudioBlock{});
  }

  shell::Runtime runtime{1};
  std::mutex log_mutex;
  std::vector<LogEvent> events;
  bool stdout_taken = false;
  std::shared_ptr<platform::AudioChannel> audio =
      std::make_shared<platform::AudioChannel>(boost::asio::system_executor(), 100);
  std::shared_ptr<CaptureStatusChannel> status =
      std::make_shared<CaptureStatusChannel>(boost::asio::system_executor(), 100);
  std::shared_ptr<FakeSystem> system = std::make_shared<FakeSystem>();
  // The capturer shares both channels and the fake system with the fixture, so tests see
  // everything it sends.
  std::unique_ptr<OutputAudioCapturer> capturer = std::make_unique<OutputAudioCapturer>(audio, status, system);
};

TEST_F(OutputAudioCapturerTest, CapturesTheLastDisplayAndStopsWithTwoStoppedStatuses) {
  start_recording();
  EXPECT_EQ(system->used.display_id, 2u);
  std::vector<platform::AudioBlock> blocks;
  for (int i = 0; i < 10; ++i) {
    system->stream->deliver(stereo(std::vector<float>(1024, 0.2f), std::vector<float>(1024, 0.3f)));
    blocks.push_back(next_block());
  }
  ASSERT_TRUE(stop());
  // A single stop yields two stopped statuses.
  EXPECT_EQ(test_support::receive_within(*status, wait_limit), CaptureStatus::stopped());
  EXPECT_EQ(test_support::receive_within(*status, wait_limit), CaptureStatus::stopped());
  EXPECT_FALSE(capturer->is_recording());
  EXPECT_EQ(system->stream->stops, 1);

  // Resampling 48000 to 44100 has ratio 44100/48000 = 0.91875, so each 1024-frame buffer should
  // give about 940.8 samples; the margin of 1.5 allows for the fraction carried between blocks.
  for (const auto& b : blocks) EXPECT_NEAR(static_cast<double>(b.size()), 1024 * 0.91875, 1.5);
  // The channels are summed, 0.2 + 0.3 = 0.5, and by the tenth block the resampler has settled on
  // that constant.
  EXPECT_NEAR(blocks.back()[400], 0.5f, 1e-4f);

  const std::string out = take_stdout();
  const std::string expected_order[] = {
      "mac-speaker=====》start_capture\n",
      "Starting capture on display: Display { display_id: 2, name: \"right\", frame: (1920, 0, 1280, 1024) }\n",
      "mac-speaker=====》创建音频处理通道\n",
      "mac-speaker=====》已初始化输入采样率: 48000\n",
      "mac-speaker=====》已初始化位深度: 32\n",
      "原采样：48000， 重采样：44100，采样比例0.91875\n",
      "mac-speaker=====》stop_capture\n",
      "mac-speaker=====》stop_capture -1\n",
      "mac-speaker=====》等待捕获线程结束...\n",
      "mac-speaker=====》捕获线程已成功结束\n",
      "mac-speaker=====》stop_capture -3\n",
  };
  // Each line is searched from the end of the previous match, which checks order as well as
  // presence while letting other lines sit between.
  std::size_t at = 0;
  for (const auto& line : expected_order) {
    const auto found = out.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\nin:\n" << out;
    at = found + line.size();
  }
  // Printed by the capture thread while the first buffers may already flow.
  EXPECT_THAT(out, HasSubstr("mac-speaker=====》start_capture === by AudioCapturer - stream started successfully\n"));
  // Equal first and last positions mean the text appears at most once: the resampler and the
  // format are set up from the first buffer only.
  EXPECT_EQ(out.find("原采样"), out.rfind("原采样")) << "resampler built more than once";
  EXPECT_EQ(out.find("已初始化位深度"), out.rfind("已初始化位深度"));
}

TEST_F(OutputAudioCapturerTest, BuffersOfChangingLengthLoseNoSampleAndStayAtTheTargetRate) {
  // Each block must equal what one continuous resampler makes of the same summed signal.
  std::vector<float> left, right;
  // One second of a 440 Hz tone on the left and a 1000 Hz tone on the right; three rounds of the
  // lengths below use 3 × 8309 = 24927 frames, well within it.
  for (int i = 0; i < 48000; ++i) {
    left.push_back(static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 440 * i / 48000.0)));
    right.push_back(static_cast<float>(0.2 * std::sin(2 * std::numbers::pi * 1000 * i / 48000.0)));
  }
  start_recording();
  // Uneven lengths, down to a single frame, check that input is regrouped across buffer boundaries
  // rather than resampled per buffer.
  const std::size_t lengths[] = {1024, 512, 2048, 700, 1024, 3000, 1};
  std::vector<float> sent_sum, received;
  std::size_t at = 0;
  for (int round = 0; round < 3; ++round) {
    for (std::size_t n : lengths) {
      std::vector<float> l(left.begin() + at, left.begin() + at + n), r(right.begin() + at, right.begin() + at + n);
      for (std::size_t i = 0; i < n; ++i) sent_sum.push_back(l[i] + r[i]);
      system->stream->deliver(stereo(l, r));
      at += n;
    }
  }
  // The reference takes the sum in fixed 1024-sample chunks: 24927 frames give 24 chunks (24576
  // samples), and the remaining 351 are never expected.
  auto reference = *platform::SincResampler::create(48000, 44100, 1024);
  std::vector<float> expected;
  for (std::size_t i = 0; i + 1024 <= sent_sum.size(); i += 1024) {
    auto part = *reference->process(std::span<const float>(sent_sum).subspan(i, 1024));
    expected.insert(expected.end(), part.begin(), part.end());
  }
  // A stop drops blocks still in flight, so take them all first.
  while (received.size() < expected.size()) {
    auto block = test_support::receive_within(*audio, wait_limit);
    ASSERT_TRUE(block) << received.size() << " of " << expected.size();
    received.insert(received.end(), block->begin(), block->end());
  }
  ASSERT_TRUE(stop());
  // Exact equality: the capturer must produce the same samples as the reference, not just close
  // ones.
  EXPECT_EQ(received, expected);
  EXPECT_TRUE(logged(platform::log::Level::warn).empty());
}

TEST_F(OutputAudioCapturerTest, TargetsWithoutResamplerSendTheSumAtTheInputRate) {
  struct Case {
    std::optional<std::uint32_t> target;
    bool build_error;
  };
  // A target of 0 or none builds no resampler, and 96001 fails to build one and logs an error; in
  // every case blocks pass through with their input length and the sum 0.25 + 0.5 = 0.75.
  for (const auto& c : {Case{0u, false}, Case{std::nullopt, false}, Case{96001u, true}}) {
    // 12345 only labels the no-target case in the trace.
    SCOPED_TRACE(c.target.value_or(12345));
    events.clear();
    // Set before start_recording, since a recording's target is fixed when it starts.
    capturer->capture_settings().target_sample_rate = c.target;
    start_recording();
    system->stream->deliver(stereo(std::vector<float>(512, 0.25f), std::vector<float>(512, 0.5f)));
    system->stream->deliver(stereo(std::vector<float>(300, 0.25f), std::vector<float>(300, 0.5f)));
    EXPECT_EQ(next_block(), platform::AudioBlock(512, 0.75f));
    EXPECT_EQ(next_block(), platform::AudioBlock(300, 0.75f));
    ASSERT_TRUE(stop());
    // Drains both stopped statuses so the next round's reads do not pick them up.
    test_support::receive_within(*status, wait_limit);
    test_support::receive_within(*status, wait_limit);
    // Only this round's errors, as events were cleared at its start.
    const auto errors = logged(platform::log::Level::error);
    if (c.build_error) {
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_THAT(errors[0], HasSubstr("Invalid max relative resample ratio"));
    } else {
      EXPECT_TRUE(errors.empty());
    }
  }
}

TEST_F(OutputAudioCapturerTest, StartFailuresLeaveTheCapturerIdle) {
  struct Case {
    std::vector<system_audio::Display> displays;
    std::string content_error;
    std::string expected;
  };
  // The first case has no display to capture; the second fails before the displays are looked at,
  // and the inner error is wrapped after the same prefix.
  const Case cases[] = {
      {{}, "", "Failed to create stream: No display available"},
      {{{1, "one", 0, 0, 10, 10}},
       "no permission",
       "Failed to create stream: Failed to get shareable content: no permission"},
  };
  for (const auto& c : cases) {
    system->displays = c.displays;
    system->content_error = c.content_error;
    auto started = capturer->start_capture();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), c.expected);
    EXPECT_FALSE(capturer->is_recording());
  }
  // After failed starts there is nothing to stop.
  auto stopped = stop();
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), "No recording in progress");
}

// start_capture succeeds although the stream later refuses to start, so the capturer counts as
// recording, refuses a second start, and still stops with two stopped statuses.
TEST_F(OutputAudioCapturerTest, StreamThatFailsToStartKeepsRecordingUntilStop) {
  system->start_error = "capture \"denied\"";
  start_recording();
  EXPECT_TRUE(capturer->is_recording());
  auto again = capturer->start_capture();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "Recording is already in progress");
  ASSERT_TRUE(stop());
  EXPECT_EQ(test_support::receive_within(*status, wait_limit), CaptureStatus::stopped());
  EXPECT_EQ(test_support::receive_within(*status, wait_limit), CaptureStatus::stopped());
  // The stream's error is printed quoted, with its own quotes backslash-escaped.
  EXPECT_THAT(take_stdout(), HasSubstr("mac-speaker=====》Error details: \"capture \\\"denied\\\"\"\n"));
}

TEST_F(OutputAudioCapturerTest, UnreadableBuffersAreSkippedWithoutStoppingTheCapture) {
  start_recording();
  // No depth line: every conversion fails with depth 0 and the rate is read again each time.
  for (int i = 0; i < 2; ++i)
    system->stream->deliver(FakeSampleBuffer("mSampleRate: 48000.0", {float_bytes(std::vector<float>(64, 0.5f))}));
  // Empty buffers and screen frames contribute nothing.
  system->stream->deliver(stereo({}, {}));
  // A screen frame is ignored even though it carries samples.
  system->stream->deliver(stereo(std::vector<float>(64, 1.0f), {}), system_audio::OutputType::screen);
  // A readable buffer afterwards flows normally, 16-bit planar this time.
  capturer->capture_settings().target_sample_rate = 0;
  std::vector<std::uint8_t> pcm16 = {0xFF, 0x7F, 0x00, 0x00};
  // Three planes, the last empty, at a rate written without decimals.
  system->stream->deliver(FakeSampleBuffer(asbd("48000", "16"), {pcm16, pcm16, {}}));
  auto block = next_block();
  ASSERT_TRUE(stop());

  const auto warnings = logged(platform::log::Level::warn);
  // One warning per buffer without a depth; the first is checked word for word.
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0],
            "Failed to convert audio buffer: Unsupported bit depth 0. Only 16 and 32-bit PCM are supported.");
  const std::string out = take_stdout();
  const std::string rate_line = "mac-speaker=====》已初始化输入采样率: 48000\n";
  std::size_t count = 0;
  for (auto at = out.find(rate_line); at != std::string::npos; at = out.find(rate_line, at + 1)) ++count;
  // The two depth-less buffers and the 16-bit one each read the rate, giving 3; the empty buffer
  // and the screen frame add none.
  EXPECT_EQ(count, 3u);
  // The target of a recording is fixed when it starts: this one still resamples to 44100.
  EXPECT_THAT(out, HasSubstr("原采样：48000， 重采样：44100，采样比例0.91875\n"));
  EXPECT_FALSE(block.empty());
}

// Closing the audio channel makes the capture thread's send fail; it logs once, and a buffer
// delivered after the stop fails with the closed-channel error, so exactly two errors appear in
// that order.
TEST_F(OutputAudioCapturerTest, GoneAudioReceiverEndsTheCaptureThreadAndLogs) {
  start_recording();
  platform::close_channel(*audio);
  system->stream->deliver(stereo(std::vector<float>(1024, 0.1f), std::vector<float>(1024, 0.1f)));
  ASSERT_TRUE(stop());
  // The thread has ended, so later buffers cannot be handed on.
  system->stream->deliver(stereo(std::vector<float>(1024, 0.1f), std::vector<float>(1024, 0.1f)));
  const auto errors = logged(platform::log::Level::error);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_THAT(errors[0], HasSubstr("Failed to send audio data: "));
  EXPECT_EQ(errors[1], "Failed to send processed audio: sending on a closed channel");
}

// The table shows the parsing rules: fractional rates are cut to whole numbers, a leading + is
// accepted, a line whose value cannot be read is passed over for a later one, and a missing field
// reads as 0.
TEST(AudioProcessorFormat, ReadsRateAndDepthFromTheDescriptionText) {
  struct Case {
    std::string text;
    std::uint32_t rate, bits;
  };
  const Case cases[] = {
      {asbd("44100.000000", "16"), 44100, 16},
      {"mSampleRate: 22050.9\nmBitsPerChannel: +32", 22050, 32},
      {"mSampleRate: none\nmSampleRate: x 16000 8000\nmBitsPerChannel: -16 24", 16000, 24},
      {"mSampleRate: 48000", 48000, 0},
      {"mBitsPerChannel: 32\r\n", 0, 32},
      {"sample rate 48000", 0, 0},
  };
  // Captured only to silence the processor's progress lines.
  testing::internal::CaptureStdout();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A target of 0 builds no resampler, and the buffer has no planes, so only the format is read.
    AudioProcessor processor(CaptureSettings{0});
    (void)processor.process_audio(FakeSampleBuffer(c.text, {}));
    EXPECT_EQ(processor.input_sample_rate(), c.rate);
    EXPECT_EQ(processor.bits_per_channel(), c.bits);
  }
  testing::internal::GetCapturedStdout();
}

}  // namespace
