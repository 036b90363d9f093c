/*
 * Unit tests for `MicphoneRecorder`, driven by a fake host, device and stream in place of a sound
 * system. The test thread calls the stream's data and error callbacks itself, standing in for the
 * device thread. Each coroutine runs on a one-thread `shell::Runtime` and is awaited through a
 * future, so every call reads as a plain blocking call. Audio blocks and status values arrive on
 * two channels of capacity 100. The cases cover resampling, sample-format conversion, channel
 * folding, anti-aliasing, rebuilding the resampler, start and stop errors, the order of answers
 * while the control thread is held, and closed channels. Fields on the fake device can hold or
 * fail stream builds to force these orders.
 */
#include "input_recorder/micphone_recorder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <cmath>

#include "test_support/channel_receive.hpp"

namespace {

namespace audio_input = platform::audio_input;
using desktop_micphone_recorder::input_recorder::MicphoneRecorder;
using desktop_micphone_recorder::input_recorder::RecorderStatus;
using desktop_micphone_recorder::input_recorder::StatusChannel;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Every blocking wait in the fakes and helpers is bounded by this limit, so a recorder that never
// acts fails the test instead of hanging it.
constexpr auto wait_limit = 10s;

// A device whose buffers the test delivers by hand.
class FakeStream : public audio_input::Stream {
 public:
  // These are the recorder's callbacks, taken at build time; tests call them directly to feed
  // buffers or raise errors.
  audio_input::DataCallback on_data;
  audio_input::ErrorCallback on_error;
  // `plays` is atomic because the control thread increments it while the test thread reads it.
  // `pauses` is guarded by `mutex` instead, so that `wait_paused` can wait on it.
  std::atomic<int> plays{0};
  int pauses = 0;
  bool fail_play = false;

  // `fail_play` is fixed when the device builds the stream; see `plays_to_fail`.
  base::Status play() override {
    if (fail_play) return base::fail("device busy");
    ++plays;
    return {};
  }
  base::Status pause() override {
    {
      std::lock_guard lock(mutex);
      ++pauses;
    }
    paused.notify_all();
    return {};
  }
  // Returns false if no pause came within `wait_limit`.
  bool wait_paused() {
    std::unique_lock lock(mutex);
    return paused.wait_for(lock, wait_limit, [&] { return pauses > 0; });
  }

 private:
  std::mutex mutex;
  std::condition_variable paused;
};

class FakeDevice : public audio_input::Device {
 public:
  // The default device config: 1 channel, 48000 Hz, buffer sizes 256 to 4096, float samples. These
  // are the values the printed "Using config" line is checked against.
  audio_input::SupportedInputConfig config{1, 48000, {true, 256, 4096}, audio_input::SampleFormat::F32};
  bool config_fails = false;
  bool fail_play = false;
  // Streams built from now on whose play fails, before fail_play counts.
  int plays_to_fail = 0;
  // Streams that may still be built; building one more waits, holding the
  // control thread. Negative: no limit.
  int builds_allowed = -1;
  std::mutex mutex;
  std::condition_variable built;
  std::shared_ptr<FakeStream> stream;  // the latest built

  void allow_builds(int count) {
    {
      std::lock_guard lock(mutex);
      builds_allowed = count;
    }
    built.notify_all();
  }

  base::Result<std::string> name() const override { return std::string("Fake \"mic\""); }
  base::Result<audio_input::SupportedInputConfig> default_input_config() const override {
    if (config_fails) return base::fail("no format");
    return config;
  }
  // Building waits while `builds_allowed` is 0, then uses up one allowance if the count is
  // positive. `plays_to_fail` is used up before `fail_play` counts. For example, with
  // `plays_to_fail` = 1 the first stream built fails to play, and later streams follow
  // `fail_play`.
  base::Result<std::unique_ptr<audio_input::Stream>> build_input_stream(const audio_input::StreamConfig&,
                                                                         audio_input::SampleFormat,
                                                                         audio_input::DataCallback on_data,
                                                                         audio_input::ErrorCallback on_error) override {
    auto s = std::make_shared<FakeStream>();
    s->on_data = std::move(on_data);
    s->on_error = std::move(on_error);
    {
      std::unique_lock lock(mutex);
      // On timeout the build goes ahead anyway, with `builds_allowed` left at 0.
      built.wait_for(lock, wait_limit, [&] { return builds_allowed != 0; });
      if (builds_allowed > 0) --builds_allowed;
      s->fail_play = fail_play || plays_to_fail > 0;
      if (plays_to_fail > 0) --plays_to_fail;
      stream = s;
    }
    // Wakes `current()` callers that are waiting for a stream to exist.
    built.notify_all();
    // The recorder owns a handle that forwards to the shared fake.
    struct Handle : audio_input::Stream {
      std::shared_ptr<FakeStream> s;
      base::Status play() override { return s->play(); }
      base::Status pause() override { return s->pause(); }
    };
    auto handle = std::make_unique<Handle>();
    handle->s = s;
    return std::unique_ptr<audio_input::Stream>(std::move(handle));
  }

  // Waits until some stream has been built and returns the latest; on timeout it returns null.
  // Tests reset `stream` to wait for the next build rather than reuse the last one.
  std::shared_ptr<FakeStream> current() {
    std::unique_lock lock(mutex);
    built.wait_for(lock, wait_limit, [&] { return stream != nullptr; });
    return stream;
  }

  template <class Sample>
  void deliver(const std::vector<Sample>& samples) {
    auto s = current();
    ASSERT_TRUE(s);
    // `std::get` picks the callback for this sample type and throws `bad_variant_access` if the
    // recorder installed a callback for another format.
    std::get<std::function<void(std::span<const Sample>)>>(s->on_data)(samples);
  }
};

class FakeHost : public audio_input::Host {
 public:
  // The device is a shared pointer that tests may set to null, to simulate a missing default input
  // device.
  std::shared_ptr<FakeDevice> device = std::make_shared<FakeDevice>();
  std::shared_ptr<audio_input::Device> default_input_device() override { return device; }
};

template <class T>
T run(shell::Runtime& runtime, shell::Task<T> task) {
  return boost::asio::co_spawn(runtime.executor(), std::move(task), boost::asio::use_future).get();
}

class MicphoneRecorderTest : public ::testing::Test {
 protected:
  shell::Runtime runtime{1};
  std::shared_ptr<platform::AudioChannel> audio =
      std::make_shared<platform::AudioChannel>(boost::asio::system_executor(), 100);
  std::shared_ptr<StatusChannel> status = std::make_shared<StatusChannel>(boost::asio::system_executor(), 100);
  std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
  std::unique_ptr<MicphoneRecorder> recorder = std::make_unique<MicphoneRecorder>(audio, status, host);

  // The channels are closed before the recorder is destroyed, so any send made during its teardown
  // fails instead of queueing.
  void TearDown() override {
    platform::close_channel(*audio);
    platform::close_channel(*status);
    recorder.reset();
  }

  base::Status start() { return run(runtime, recorder->start()); }
  base::Status stop() { return run(runtime, recorder->stop()); }

  // On timeout this records a test failure and returns an error status, so the caller's comparison
  // also fails with a visible value.
  RecorderStatus next_status() {
    auto s = test_support::receive_within(*status, wait_limit);
    EXPECT_TRUE(s) << "no status arrived";
    return s.value_or(RecorderStatus::error("<none>"));
  }

  // A start counts here only if it is answered with success, followed by a started status, with
  // `is_recording` true.
  void start_recording() {
    auto started = start();
    ASSERT_TRUE(started) << started.error();
    ASSERT_EQ(next_status(), RecorderStatus::started());
    ASSERT_TRUE(recorder->is_recording());
  }

  // Delivers `buffers` device buffers made by `make` and gathers every block.
  template <class Sample>
  std::vector<platform::AudioBlock> deliver_and_collect(int buffers, const std::vector<Sample>& buffer) {
    // `try_receive` does not wait. Each collected block must therefore have been sent while
    // `deliver` ran the callback on this thread, and a buffer that yields no block adds nothing.
    std::vector<platform::AudioBlock> blocks;
    for (int i = 0; i < buffers; ++i) {
      host->device->deliver(buffer);
      auto block = test_support::try_receive(*audio);
      if (block) blocks.push_back(std::move(*block));
    }
    return blocks;
  }
};

TEST_F(MicphoneRecorderTest, RecordsResamplesAndStops) {
  testing::internal::CaptureStdout();
  start_recording();
  // Each buffer of 512 frames at 48000 gives 512 / 3 ≈ 170.7 frames at 16000, hence 170 to 172 per
  // block and about 5120 in total.
  auto blocks = deliver_and_collect(30, std::vector<float>(512, 0.25f));
  ASSERT_TRUE(stop());
  EXPECT_EQ(next_status(), RecorderStatus::stopped());
  EXPECT_FALSE(recorder->is_recording());
  const std::string out = testing::internal::GetCapturedStdout();

  ASSERT_EQ(blocks.size(), 30u);
  std::size_t total = 0;
  for (const auto& b : blocks) {
    EXPECT_GE(b.size(), 170u);
    EXPECT_LE(b.size(), 172u);
    total += b.size();
  }
  EXPECT_NEAR(static_cast<double>(total), 30 * 512 / 3.0, 2.0);
  // A constant input stays 0.25 after resampling. Index 50 lies away from the block's edges.
  EXPECT_NEAR(blocks.back()[50], 0.25f, 1e-4f);
  // Stopping pauses the stream that was built for this recording.
  EXPECT_TRUE(host->device->current()->wait_paused());

  // The device name is printed as `Ok("...")`, with the quotes inside the name escaped.
  EXPECT_THAT(out, HasSubstr("device:::Ok(\"Fake \\\"mic\\\"\")\n"));
  EXPECT_THAT(out, HasSubstr("Using config: Channels = 1, Sample Rate = 48000 Hz, Buffer Size = Range { min: 256, max: "
                             "4096 }\n"));
  EXPECT_THAT(out, HasSubstr("input_sample_rate: 48000 \nchannels: 1 \n"));
  EXPECT_THAT(out, HasSubstr("Audio stream started playing\n"));
  EXPECT_THAT(out, HasSubstr("Audio stream paused\n"));
  const std::string build_line = "原采样：48000， 重采样：16000，采样比例0.3333333333333333 , 目标长度512\n";
  // `find` equal to `rfind` means the line occurs at most once: buffers of a constant 512 frames
  // build the resampler only once.
  EXPECT_EQ(out.find(build_line), out.rfind(build_line)) << "built more than once";
  EXPECT_NE(out.find(build_line), std::string::npos);
}

TEST_F(MicphoneRecorderTest, ConvertsEachSampleFormatWithSilenceAtZero) {
  struct Case {
    audio_input::SampleFormat format;
    std::function<void(FakeDevice&)> deliver;
    float expected;
  };
  // Integer samples are scaled by 32767. Unsigned 16-bit samples are first shifted by 32768, so
  // 32768 → 0, 65535 → 32767 / 32767 = 1.0 and 0 → -32768 / 32767.
  const Case cases[] = {
      {audio_input::SampleFormat::I16, [](FakeDevice& d) { d.deliver(std::vector<std::int16_t>(480, 16384)); },
       16384.0f / 32767.0f},
      {audio_input::SampleFormat::I16, [](FakeDevice& d) { d.deliver(std::vector<std::int16_t>(480, 0)); }, 0.0f},
      {audio_input::SampleFormat::U16, [](FakeDevice& d) { d.deliver(std::vector<std::uint16_t>(480, 32768)); }, 0.0f},
      {audio_input::SampleFormat::U16, [](FakeDevice& d) { d.deliver(std::vector<std::uint16_t>(480, 65535)); }, 1.0f},
      {audio_input::SampleFormat::U16, [](FakeDevice& d) { d.deliver(std::vector<std::uint16_t>(480, 0)); },
       -32768.0f / 32767.0f},
      {audio_input::SampleFormat::F32, [](FakeDevice& d) { d.deliver(std::vector<float>(480, -0.75f)); }, -0.75f},
  };
  // With the target equal to the device rate of 48000, the output samples are compared directly
  // with the converted input values.
  run(runtime, recorder->set_config(48000));
  for (const auto& c : cases) {
    SCOPED_TRACE(audio_input::to_string(c.format) + " " + std::to_string(c.expected));
    host->device->config.sample_format = c.format;
    // Reset, so that `current()` waits for this case's stream and not the previous case's.
    host->device->stream.reset();
    testing::internal::CaptureStdout();
    start_recording();
    platform::AudioBlock last;
    for (int i = 0; i < 4; ++i) {
      c.deliver(*host->device);
      auto block = test_support::receive_within(*audio, wait_limit);
      ASSERT_TRUE(block);
      last = std::move(*block);
    }
    ASSERT_TRUE(stop());
    EXPECT_EQ(next_status(), RecorderStatus::stopped());
    // Ends this case's capture, since the next case starts a new one.
    testing::internal::GetCapturedStdout();
    ASSERT_FALSE(last.empty());
    EXPECT_NEAR(last.back(), c.expected, 1e-4f);
  }
}

TEST_F(MicphoneRecorderTest, FoldsChannelsBySumming) {
  struct Case {
    std::uint16_t channels;
    std::vector<float> frame;
    float expected;
  };
  // Frames are folded by summing channels: 0.25 + 0.5 = 0.75, and 0.1 + 0.2 + 0.3 = 0.6.
  const Case cases[] = {{2, {0.25f, 0.5f}, 0.75f}, {3, {0.1f, 0.2f, 0.3f}, 0.6f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channels);
    host->device->config.channels = c.channels;
    host->device->stream.reset();
    testing::internal::CaptureStdout();
    start_recording();
    std::vector<float> buffer;
    // The buffer holds 512 interleaved frames, so it is 1024 or 1536 samples long.
    for (int f = 0; f < 512; ++f) buffer.insert(buffer.end(), c.frame.begin(), c.frame.end());
    auto blocks = deliver_and_collect(12, buffer);
    ASSERT_TRUE(stop());
    EXPECT_EQ(next_status(), RecorderStatus::stopped());
    const std::string out = testing::internal::GetCapturedStdout();
    // The resampler takes the folded frames, one sample each.
    EXPECT_THAT(out, HasSubstr(", 目标长度512\n"));
    ASSERT_EQ(blocks.size(), 12u);
    // 512 frames at 48000 make about 171 frames at 16000.
    EXPECT_NEAR(static_cast<double>(blocks.back().size()), 512.0 / 3.0, 2.0);
    // The middle sample is used, clear of the filter's edges.
    EXPECT_NEAR(blocks.back()[blocks.back().size() / 2], c.expected, 1e-3f);
  }
}

// The amplitude of the `frequency` component of `x` at `rate`, measured
// through a Hann window.
double amplitude(const std::vector<float>& x, double frequency, double rate) {
  // A single-bin DFT weighted by a Hann window. Dividing by the summed window weights, times 2 for
  // the mirrored negative frequency, turns the magnitude back into the sine's amplitude.
  const double pi = std::acos(-1.0);
  double re = 0, im = 0, gain = 0;
  for (std::size_t n = 0; n < x.size(); ++n) {
    const double w = 0.5 - 0.5 * std::cos(2 * pi * static_cast<double>(n) / static_cast<double>(x.size() - 1));
    const double phase = 2 * pi * frequency * static_cast<double>(n) / rate;
    re += w * x[n] * std::cos(phase);
    im -= w * x[n] * std::sin(phase);
    gain += w;
  }
  return 2 * std::hypot(re, im) / gain;
}

// A stereo microphone at 48000 resampled to 16000: a 12 kHz tone lies above
// the target's 8 kHz Nyquist frequency and must be filtered out, not folded
// down to 4 kHz into the speech band.
TEST_F(MicphoneRecorderTest, StereoInputIsFilteredBelowTheTargetsNyquistFrequency) {
  host->device->config.channels = 2;
  testing::internal::CaptureStdout();
  start_recording();
  const double pi = std::acos(-1.0);
  std::vector<float> output;
  constexpr int frames_per_buffer = 512, buffers = 24;
  for (int b = 0; b < buffers; ++b) {
    std::vector<float> buffer;
    for (int f = 0; f < frames_per_buffer; ++f) {
      // Time comes from the global frame index, so both tones run on without a break across
      // buffers.
      const double t = static_cast<double>(b * frames_per_buffer + f) / 48000.0;
      const auto s = static_cast<float>(0.2 * std::sin(2 * pi * 1000 * t) + 0.2 * std::sin(2 * pi * 12000 * t));
      // Both channels carry the same sample, so folding gives each tone an amplitude of 0.2 + 0.2
      // = 0.4.
      buffer.insert(buffer.end(), {s, s});
    }
    host->device->deliver(buffer);
    auto block = test_support::receive_within(*audio, wait_limit);
    ASSERT_TRUE(block);
    // The filter's start-up is left out.
    if (b >= 4) output.insert(output.end(), block->begin(), block->end());
  }
  ASSERT_TRUE(stop());
  EXPECT_EQ(next_status(), RecorderStatus::stopped());
  testing::internal::GetCapturedStdout();

  // Each channel's tones are summed: 0.4 each.
  EXPECT_NEAR(amplitude(output, 1000, 16000), 0.4, 0.02);
  // At 16000 a 12 kHz tone would fold to 16000 − 12000 = 4000 Hz. Below 0.004 means at least 100
  // times, or 40 dB, under the 0.4 tone.
  EXPECT_LT(amplitude(output, 4000, 16000), 0.004);
}

TEST_F(MicphoneRecorderTest, RebuildsTheResamplerWhenTheBufferLengthChanges) {
  // A target of 44100 against the device's 48000 gives the ratio 0.91875 printed below.
  run(runtime, recorder->set_config(44100));
  testing::internal::CaptureStdout();
  start_recording();
  auto blocks = deliver_and_collect(1, std::vector<float>(480, 0.1f));
  auto more = deliver_and_collect(1, std::vector<float>(480, 0.1f));
  // The change from 480 to 1024 frames must print a second build line for 1024. All three buffers
  // still give one block each.
  auto other = deliver_and_collect(1, std::vector<float>(1024, 0.1f));
  ASSERT_TRUE(stop());
  next_status();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_THAT(out, HasSubstr("原采样：48000， 重采样：44100，采样比例0.91875 , 目标长度480\n"));
  EXPECT_THAT(out, HasSubstr("原采样：48000， 重采样：44100，采样比例0.91875 , 目标长度1024\n"));
  EXPECT_EQ(blocks.size() + more.size() + other.size(), 3u);
}

TEST_F(MicphoneRecorderTest, TargetThatCannotBeBuiltSendsNothing) {
  // The test expects the resampler to fail for both 0 and 96001, reported on stderr. Start still
  // succeeds and the recording still reports started, but no block is sent.
  for (std::uint32_t target : {0u, 96001u}) {
    SCOPED_TRACE(target);
    run(runtime, recorder->set_config(target));
    host->device->stream.reset();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    start_recording();
    auto blocks = deliver_and_collect(3, std::vector<float>(512, 0.5f));
    ASSERT_TRUE(stop());
    next_status();
    testing::internal::GetCapturedStdout();
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("Failed to create resampler: "));
    EXPECT_TRUE(blocks.empty());
  }
}

TEST_F(MicphoneRecorderTest, DeviceLossKeepsTheRecordingUntilStop) {
  testing::internal::CaptureStdout();
  start_recording();
  // A stream error only sends an error status. The test expects the recording to stay on until an
  // explicit stop.
  host->device->current()->on_error({audio_input::StreamError::Kind::device_not_available, ""});
  EXPECT_EQ(next_status(),
            RecorderStatus::error("The requested device is no longer available. For example, it has been unplugged."));
  host->device->current()->on_error({audio_input::StreamError::Kind::backend_specific, "xrun"});
  EXPECT_EQ(next_status(), RecorderStatus::error("A backend-specific error has occurred: xrun"));
  EXPECT_TRUE(recorder->is_recording());

  // A second start while recording is refused with an error; stop on an idle recorder is refused
  // further down.
  auto again = start();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "Recording is already in progress");

  ASSERT_TRUE(stop());
  EXPECT_EQ(next_status(), RecorderStatus::stopped());
  EXPECT_FALSE(recorder->is_recording());
  auto idle = stop();
  ASSERT_FALSE(idle);
  EXPECT_EQ(idle.error(), "No recording in progress");
  testing::internal::GetCapturedStdout();
}

// Start and stop answer in the order of the calls, before the control thread
// has played or failed the stream: a start that has been answered counts as
// recording, and the late failure of an older start leaves a newer one alone.
TEST_F(MicphoneRecorderTest, AnAnsweredStartCountsAsRecordingBeforeTheStreamPlays) {
  // A build allowance of 0 holds the control thread inside the first build, and `plays_to_fail` =
  // 1 makes that first stream's play fail. The starts and stop below are still answered at once.
  host->device->builds_allowed = 0;
  host->device->plays_to_fail = 1;
  ASSERT_TRUE(start());
  EXPECT_TRUE(recorder->is_recording());
  auto twice = start();
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error(), "Recording is already in progress");
  ASSERT_TRUE(stop());
  ASSERT_TRUE(start());

  // The first stream fails to play and the stop finds no stream; the second
  // start still counts while its stream is being built.
  host->device->allow_builds(1);
  EXPECT_EQ(next_status(), RecorderStatus::error("device busy"));
  EXPECT_TRUE(recorder->is_recording());
  auto during = start();
  ASSERT_FALSE(during);
  EXPECT_EQ(during.error(), "Recording is already in progress");
  // No limit now, so the second start's stream is built and played, and it reports started.
  host->device->allow_builds(-1);
  EXPECT_EQ(next_status(), RecorderStatus::started());
  auto again = start();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "Recording is already in progress");
  ASSERT_TRUE(stop());
  EXPECT_EQ(next_status(), RecorderStatus::stopped());
  EXPECT_TRUE(host->device->current()->wait_paused());
  // Only the second stream was played, and only once.
  EXPECT_EQ(host->device->current()->plays.load(), 1);
}

// Two stops of one recording, the later one held between its command and its
// answer while the first answers and a new start records: the held stop's end
// leaves the new recording on, and the next stop turns that microphone off.
TEST_F(MicphoneRecorderTest, AStopEndsOnlyTheRecordingItFound) {
  start_recording();
  const auto first = host->device->current();

  // Its own io_context, run here, holds the stop once its command is sent.
  boost::asio::io_context held_context;
  // `run_one` runs the stop until it first suspends after sending its command; its answer waits
  // until `held_context` runs again.
  auto held = boost::asio::co_spawn(held_context, recorder->stop(), boost::asio::use_future);
  ASSERT_EQ(held_context.run_one(), 1u);
  ASSERT_TRUE(first->wait_paused());
  EXPECT_EQ(next_status(), RecorderStatus::stopped());

  ASSERT_TRUE(stop());
  // Reset, so that `current()` returns the stream of the new start, which is checked to differ
  // from the first.
  host->device->stream.reset();
  ASSERT_TRUE(start());
  EXPECT_EQ(next_status(), RecorderStatus::started());
  const auto second = host->device->current();
  ASSERT_NE(second, first);

  // The held stop now finishes; the test expects it to leave the newer recording on.
  held_context.run();
  ASSERT_TRUE(held.get());
  EXPECT_TRUE(recorder->is_recording());
  auto last = stop();
  ASSERT_TRUE(last) << last.error();
  EXPECT_EQ(next_status(), RecorderStatus::stopped());
  EXPECT_TRUE(second->wait_paused());
}

TEST_F(MicphoneRecorderTest, StartFailuresAreReported) {
  testing::internal::CaptureStdout();
  host->device->config_fails = true;
  // A missing default format fails the start itself, before any status is sent.
  auto no_format = start();
  ASSERT_FALSE(no_format);
  EXPECT_EQ(no_format.error(), "Failed to get default input format");

  host->device->config_fails = false;
  host->device->config.sample_format = audio_input::SampleFormat::I32;
  // An unsupported format or a failed play is answered with success, then reported as an error
  // status with the recording off.
  ASSERT_TRUE(start());
  EXPECT_EQ(next_status(), RecorderStatus::error("Unsupported sample format"));
  EXPECT_FALSE(recorder->is_recording());

  host->device->config.sample_format = audio_input::SampleFormat::F32;
  host->device->fail_play = true;
  ASSERT_TRUE(start());
  EXPECT_EQ(next_status(), RecorderStatus::error("device busy"));
  EXPECT_FALSE(recorder->is_recording());

  // A null device also fails the start itself.
  host->device = nullptr;
  auto no_device = start();
  ASSERT_FALSE(no_device);
  EXPECT_EQ(no_device.error(), "Failed to get default input device");
  testing::internal::GetCapturedStdout();
}

TEST_F(MicphoneRecorderTest, ClosedChannelsDropWithoutBlocking) {
  testing::internal::CaptureStdout();
  start_recording();
  // Once the audio channel is closed, `deliver` must return. The failed send is logged to stderr,
  // as the check at the end expects.
  platform::close_channel(*audio);
  testing::internal::CaptureStderr();
  host->device->deliver(std::vector<float>(512, 0.5f));
  // Closing the status channel before `stop` makes the stopped status's send fail and be logged.
  platform::close_channel(*status);
  ASSERT_TRUE(stop());
  ASSERT_TRUE(host->device->current()->wait_paused());
  recorder.reset();  // joins the control thread, which finishes the stop first
  const std::string err = testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStdout();
  EXPECT_THAT(err, HasSubstr("Failed to send audio data\n"));
  EXPECT_THAT(err, HasSubstr("Failed to send stop status\n"));
}

}  // namespace
