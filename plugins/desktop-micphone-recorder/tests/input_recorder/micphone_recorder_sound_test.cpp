/*
 * Plays a generated 1 kHz tone at peak 0.5 into a virtual microphone served by a test PulseAudio
 * server, and records it with a target rate of 16000. The recorder's blocks are gathered until a
 * second of loud samples has arrived. The test then checks the measured frequency and peak, and
 * the device, config and resampler lines printed to stdout. This is an end-to-end check through a
 * real audio backend, not the fake host.
 */
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "input_recorder/micphone_recorder.hpp"
#include "test_support/channel_receive.hpp"
#include "test_support/pulse_server.hpp"
#include "test_support/tone_measure.hpp"

namespace {

using desktop_micphone_recorder::input_recorder::MicphoneRecorder;
using desktop_micphone_recorder::input_recorder::RecorderStatus;
using desktop_micphone_recorder::input_recorder::StatusChannel;
using namespace std::chrono_literals;

TEST(MicphoneRecorderSound, ToneIntoTheVirtualMicrophoneArrivesAtTheTargetRate) {
  test_support::PulseServer server;
  ASSERT_TRUE(server.error().empty()) << server.error();
  const std::string tone = server.dir() + "/tone.wav";
  // The tone's 1000 and 0.5 are the frequency and peak that the checks at the end measure against.
  ASSERT_TRUE(test_support::write_tone_wav(tone, 1000, 0.5, 48000, 4.0));

  shell::Runtime runtime(1);
  auto audio = std::make_shared<platform::AudioChannel>(boost::asio::system_executor(), 100);
  auto status = std::make_shared<StatusChannel>(boost::asio::system_executor(), 100);
  {
    MicphoneRecorder recorder(audio, status);
    // The target rate is set before `start`, so the resampler is built for 16000 from the first
    // block.
    boost::asio::co_spawn(runtime.executor(), recorder.set_config(16000), boost::asio::use_future).get();
    // Capture begins before `start` because the device name and config lines are printed while the
    // stream is opened.
    testing::internal::CaptureStdout();
    auto started = boost::asio::co_spawn(runtime.executor(), recorder.start(), boost::asio::use_future).get();
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ(test_support::receive_within(*status, 30s), RecorderStatus::started());
    // The tone starts only after the recorder reports started, so the loop below reads from a
    // running stream.
    auto player = server.play_loop(tone, "micsink");

    // An idle source sends nothing: gather until a second of tone has come.
    std::vector<float> samples;
    // 16000 loud samples is one second at the target rate; the 5000 cap bounds the loop if the
    // tone stays quiet.
    for (int i = 0; i < 5000 && test_support::count_loud(samples) < 16000; ++i) {
      auto block = test_support::receive_within(*audio, 30s);
      ASSERT_TRUE(block) << "no audio block arrived";
      samples.insert(samples.end(), block->begin(), block->end());
    }
    auto stopped = boost::asio::co_spawn(runtime.executor(), recorder.stop(), boost::asio::use_future).get();
    ASSERT_TRUE(stopped) << stopped.error();
    EXPECT_EQ(test_support::receive_within(*status, 30s), RecorderStatus::stopped());
    const std::string out = testing::internal::GetCapturedStdout();

    // `tone_frequency` is given 16000 because the samples are already at the target rate; a 20 Hz
    // error is allowed.
    EXPECT_NEAR(test_support::tone_frequency(samples, 16000), 1000.0, 20.0);
    EXPECT_NEAR(test_support::typical_peak(samples), 0.5f, 0.03f);
    EXPECT_NE(out.find("device:::Ok(\"Monitor of VirtualMic\")"), std::string::npos) << out;
    EXPECT_NE(out.find("Using config: Channels = 1, Sample Rate = 48000 Hz"), std::string::npos) << out;
    // The ratio printed is 16000 / 48000, the target over the device rate reported on the line
    // above.
    EXPECT_NE(out.find("原采样：48000， 重采样：16000，采样比例0.3333333333333333 , 目标长度"), std::string::npos)
        << out;
    // Both channels are closed before the recorder is destroyed at the closing brace.
    platform::close_channel(*audio);
    platform::close_channel(*status);
  }
}

}  // namespace
