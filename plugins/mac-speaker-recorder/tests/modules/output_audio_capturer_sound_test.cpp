/*
 * Plays sound files into a PulseAudio sink on a test server, with an Xvfb display running, and
 * checks what OutputAudioCapturer delivers. The capture helper starts a recording at the chosen
 * target rate, loops the file into the sink and collects blocks until enough loud samples arrived.
 * It then stops through the runtime and checks both stopped statuses before returning the samples.
 * Standard output is captured across the recording so tests can match the capturer's printed
 * lines.
 */
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "modules/output_audio_capturer.hpp"
#include "platform/monitors.hpp"
#include "test_support/channel_receive.hpp"
#include "test_support/pulse_server.hpp"
#include "test_support/tone_measure.hpp"
#include "test_support/xvfb_display.hpp"

namespace {

using mac_speaker_recorder::modules::CaptureStatus;
using mac_speaker_recorder::modules::CaptureStatusChannel;
using mac_speaker_recorder::modules::OutputAudioCapturer;
using namespace std::chrono_literals;

class OutputAudioCapturerSound : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.error().empty()) << server.error();
    ASSERT_FALSE(display.display().empty()) << "Xvfb did not start";
  }

  // Records what plays into the default sink until `loud` loud samples came, then stops.
  std::vector<float> capture(std::uint32_t target, const std::string& wav, std::size_t loud) {
    std::vector<float> samples;
    auto audio = std::make_shared<platform::AudioChannel>(boost::asio::system_executor(), 100);
    auto status = std::make_shared<CaptureStatusChannel>(boost::asio::system_executor(), 100);
    OutputAudioCapturer capturer(audio, status);
    capturer.capture_settings().target_sample_rate = target;
    testing::internal::CaptureStdout();
    auto started = capturer.start_capture();
    EXPECT_TRUE(started) << started.error();
    if (!started) return samples;
    auto player = server.play_loop(wav, "vsink");
    // Collection ends after enough loud samples, after 5000 blocks, or when no block arrives
    // within 30 s.
    for (int i = 0; i < 5000 && test_support::count_loud(samples) < loud; ++i) {
      auto block = test_support::receive_within(*audio, 30s);
      if (!block) break;
      samples.insert(samples.end(), block->begin(), block->end());
    }
    // stop_capture is a coroutine, so it is spawned on the runtime and its result taken through a
    // future.
    auto stopped = boost::asio::co_spawn(runtime.executor(), capturer.stop_capture(), boost::asio::use_future).get();
    EXPECT_TRUE(stopped) << stopped.error();
    // Two stopped statuses are expected: one the capture thread sends on leaving and one
    // stop_capture sends after the join.
    EXPECT_EQ(test_support::receive_within(*status, 30s), CaptureStatus::stopped());
    EXPECT_EQ(test_support::receive_within(*status, 30s), CaptureStatus::stopped());
    printed = testing::internal::GetCapturedStdout();
    platform::close_channel(*audio);
    platform::close_channel(*status);
    return samples;
  }

  test_support::PulseServer server;
  test_support::XvfbDisplay display;
  shell::Runtime runtime{1};
  std::string printed;
};

TEST_F(OutputAudioCapturerSound, ToneIntoTheSinkArrivesSummedAtTheTargetRate) {
  const std::string tone = server.dir() + "/tone.wav";
  ASSERT_TRUE(test_support::write_tone_wav(tone, 1000, 0.4, 48000, 4.0));
  // A 1000 Hz tone at amplitude 0.4, 48000 Hz and 4 s is captured at target 16000, stopping after
  // 16000 loud samples.
  const auto samples = capture(16000, tone, 16000);
  ASSERT_GE(test_support::count_loud(samples), 16000u) << "no tone arrived";
  EXPECT_NEAR(test_support::tone_frequency(samples, 16000), 1000.0, 20.0);
  // Both channels carry the tone at 0.4 and are summed.
  EXPECT_NEAR(test_support::typical_peak(samples), 0.8f, 0.05f);
  // The last display the X11 layer lists, under its id there.
  auto monitors = platform::monitors::list_monitors();
  ASSERT_TRUE(monitors && !monitors->empty());
  const auto line = "Starting capture on display: Display { display_id: " + std::to_string(monitors->back().id) +
                    ", name: \"screen\", frame: (0, 0, 1280, 800) }\n";
  EXPECT_NE(printed.find(line), std::string::npos) << printed;
  // The printed ratio is 16000 / 48000, so the stream must report an input rate of 48000.
  EXPECT_NE(printed.find("原采样：48000， 重采样：16000，采样比例0.3333333333333333\n"), std::string::npos) << printed;
}

TEST_F(OutputAudioCapturerSound, SpokenPhraseArrivesWithItsEnergy) {
  const std::string phrase = server.dir() + "/phrase.wav";
  ASSERT_EQ(server.run({"espeak-ng", "-w", phrase, "hello world, this is a capture test"}), 0);
  // Speech made by espeak-ng is captured at 44100 until 4000 loud samples arrived.
  const auto samples = capture(44100, phrase, 4000);
  ASSERT_GE(test_support::count_loud(samples), 4000u) << "no speech arrived";
  double energy = 0;
  for (float s : samples) energy += static_cast<double>(s) * s;
  // The root mean square over all samples, silence included, must exceed 0.02.
  EXPECT_GT(std::sqrt(energy / static_cast<double>(samples.size())), 0.02);
  // The bound of 2.0 leaves room for two summed channels.
  EXPECT_LE(test_support::peak(samples), 2.0f);
}

}  // namespace
