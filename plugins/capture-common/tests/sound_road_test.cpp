// The system-audio plug-in on the real layers: a private PulseAudio daemon
// with a null sink, an Xvfb display, and a local recognition provider.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <memory>
#include <string>

#include "audio_manager/asr/endpoints.hpp"
#include "capture_testing/page.hpp"
#include "capture_testing/recording_host.hpp"
#include "capture_testing/trusted_provider.hpp"
#include "mac_speaker_recorder/plugin.hpp"
#include "mock_provider.hpp"
#include "shell/app.hpp"
#include "shell/net/tls_context.hpp"
#include "test_support/subprocess.hpp"
#include "test_support/test_ca.hpp"
#include "test_support/pulse_server.hpp"
#include "test_support/xvfb_display.hpp"

namespace {

using audio_manager::testing::MockProviderServer;
using audio_manager::testing::PeerMessage;
using Json = shell::Json;
using namespace std::chrono_literals;

// Reads the bytes as 16-bit signed samples, two bytes each, so an odd last byte is ignored. The
// root mean square is scaled by 32767, so a constant full-scale signal gives 1.0; for example
// samples 3277 and -3277 give 3277 / 32767, about 0.1. An empty or one-byte input gives 0 instead
// of dividing by zero.
double pcm_rms(const std::string& bytes) {
  double sum = 0;
  const std::size_t samples = bytes.size() / 2;
  for (std::size_t i = 0; i < samples; ++i) {
    std::int16_t s;
    std::memcpy(&s, bytes.data() + 2 * i, 2);  // little-endian host
    sum += static_cast<double>(s) * s;
  }
  return samples ? std::sqrt(sum / static_cast<double>(samples)) / 32767.0 : 0.0;
}

// The plug-in is built without seams, so it records from the real sink and opens a real connection
// to the local provider.
class SoundRoad : public ::testing::Test {
 protected:
  // Runs before SetUp: the provider is started and the endpoint is pointed at it before the
  // plug-in can open any session; a failure throws here, since ASSERT cannot be used in a
  // constructor.
  SoundRoad() {
    server = capture_testing::start_trusted_tencent_provider();
  }
  void SetUp() override {
    ASSERT_TRUE(pulse.error().empty()) << pulse.error();
    ASSERT_FALSE(display.display().empty()) << "Xvfb did not start";
    phrase = pulse.dir() + "/phrase.wav";
    // A non-zero exit status stops the test before the plug-in is built.
    ASSERT_EQ(pulse.run({"espeak-ng", "-w", phrase, "hello world, this is the capture road"}), 0);
    shell::Builder builder;
    builder.plugin(mac_speaker_recorder::init());
    auto built = std::move(builder).build(std::make_shared<shell::AllowAll>(), 4);
    ASSERT_TRUE(built) << built.error();
    app = std::move(*built);
    // Channel 7 is the listener; every page-side message below is read from it through host.
    ASSERT_EQ(page("registerListener", {{"event", "e"}, {"handler", {{"$channel", 7}}}}), (Json{{"ok", nullptr}}));
    // 16000 samples per second with blocks of 100 give the 3200-byte frame minimum checked below:
    // 16000 × 0.1 s × 2 bytes.
    ASSERT_EQ(page("set_audio_control_command",
                   {{"asrToken", Json::parse(R"({"type":"tencent","token":{"appid":1,"secret_id":"id",
                                                 "secret_key":"key","engine_model_type":"16k_zh"}})")},
                    {"audioControlConfig", {{"target_sample_rate", 16000}, {"resolve_audio_block", 100}}}}),
              (Json{{"ok", nullptr}}));
  }
  void TearDown() override {
    // Ends the plug-in and its tasks while the provider, the display and the sound daemon are
    // still alive.
    app.reset();
  }

  Json page(const std::string& command, Json args = Json::object()) {
    return capture_testing::page_answer(
        capture_testing::invoke_command(*app, host, "mac-speaker-recorder", command, std::move(args)));
  }

  test_support::PulseServer pulse;
  test_support::XvfbDisplay display;
  std::string phrase;
  std::shared_ptr<capture_testing::RecordingHost> host = std::make_shared<capture_testing::RecordingHost>();
  std::unique_ptr<MockProviderServer> server;
  std::unique_ptr<shell::App> app;
};

TEST_F(SoundRoad, SpeechReachesTheProviderAsPcmAndResultsReachThePage) {
  // The mode change runs on its own thread, so this thread can accept the provider connection
  // while the command is still pending.
  auto switched = std::async(std::launch::async, [&] { return page("change_mode_command", {{"mode", "ASR"}}); });
  auto connection = server->accept_next(30s);
  ASSERT_TRUE(connection);
  ASSERT_EQ(switched.get(), (Json{{"ok", true}}));
  ASSERT_EQ(page("start_record_command"), (Json{{"ok", "ASR"}}));
  // The loop handle is kept in scope, so the phrase keeps playing until the test ends.
  auto player = pulse.play_loop(phrase, "vsink");

  // Frames of 100 ms at 16000 samples per second: at least 3200 bytes each.
  double loudest = 0;
  std::size_t frames = 0;
  // Frames received before the playback is heard carry little energy, so up to 600 frames are read
  // until one reaches 0.02 RMS.
  for (int i = 0; i < 600 && loudest < 0.02; ++i) {
    auto frame = connection->receive(30s);
    ASSERT_TRUE(frame) << "no audio reached the provider";
    ASSERT_EQ(frame->kind, PeerMessage::Kind::binary);
    EXPECT_EQ(frame->data.size() % 2, 0u);
    EXPECT_GE(frame->data.size(), 3200u);
    loudest = std::max(loudest, pcm_rms(frame->data));
    ++frames;
  }
  EXPECT_GT(loudest, 0.02) << "no speech energy in " << frames << " frames";

  // The provider's result comes back on channel 7 wrapped as data, as the expected value below
  // shows.
  connection->send_text(R"({"code":0,"result":{"voice_text_str":"hello world"}})");
  const Json data = Json::parse(R"({"data":{"code":0,"result":{"voice_text_str":"hello world"}},"type":"data"})");
  ASSERT_TRUE(host->wait_count(7, 1, 30s));

  EXPECT_EQ(page("stop_record_command"), (Json{{"ok", nullptr}}));
  // Frames sent before the stop may still come; then the close.
  std::optional<PeerMessage> message;
  // Audio sent before the stop is skipped; the loop ends at the close, at a time-out, or after 100
  // messages.
  for (int i = 0; i < 100; ++i) {
    message = connection->receive(30s);
    if (!message || message->kind == PeerMessage::Kind::close) break;
  }
  ASSERT_TRUE(message);
  EXPECT_EQ(message->kind, PeerMessage::Kind::close);
  const Json closed = Json::parse(R"({"data":{"websocket_state":"closed"},"type":"status"})");
  // The second message is the closed status, after the forwarded result.
  ASSERT_TRUE(host->wait_count(7, 2, 30s));
  auto messages = host->wait_for(7, 2, 30s);
  ASSERT_TRUE(messages);
  EXPECT_EQ(messages->front(), data);
  EXPECT_THAT(*messages, ::testing::Contains(closed));
  // The mode goes back to VOLUME only after the close is handled, so start and stop are repeated
  // up to 100 times until start answers VOLUME.
  bool volume_again = false;
  for (int i = 0; i < 100 && !volume_again; ++i) {
    volume_again = page("start_record_command") == Json{{"ok", "VOLUME"}};
    (void)page("stop_record_command");
  }
  EXPECT_TRUE(volume_again);
}

TEST_F(SoundRoad, VolumeRisesWhileThePhrasePlays) {
  // Silence first (an idle sink delivers nothing at all), then the phrase.
  const std::string silence = pulse.dir() + "/silence.wav";
  ASSERT_TRUE(test_support::write_tone_wav(silence, 440, 0.0, 48000, 1.0));
  // The recording starts in VOLUME mode because no mode change was asked for.
  ASSERT_EQ(page("start_record_command"), (Json{{"ok", "VOLUME"}}));
  auto quiet = pulse.play_loop(silence, "vsink");
  // Waits for at least n messages and reads the last one; nullopt on a time-out or when the last
  // message is not a volume message.
  auto volume_of = [&](std::size_t n) -> std::optional<std::uint32_t> {
    auto messages = host->wait_for(7, n, 30s);
    if (!messages) return std::nullopt;
    const auto& m = messages->back();
    if (m.at("type") != "volume") return std::nullopt;
    return m.at("data").at("volume").get<std::uint32_t>();
  };
  std::size_t n = 1;
  // Each of the first three messages, sent during the silence, must read volume 0.
  for (; n <= 3; ++n) {
    auto v = volume_of(n);
    ASSERT_TRUE(v) << "no volume message during silence";
    EXPECT_EQ(*v, 0u);
  }
  // Drops the silent loop's handle before the phrase loop starts on the same sink.
  quiet = {};
  auto player = pulse.play_loop(phrase, "vsink");
  std::uint32_t highest = 0;
  // n continues from 4; up to 600 messages are read until one reaches 30.
  for (; n <= 600 && highest < 30; ++n) {
    auto v = volume_of(n);
    ASSERT_TRUE(v) << "no volume message while the phrase plays";
    highest = std::max(highest, *v);
  }
  EXPECT_GE(highest, 30u);
  EXPECT_EQ(page("stop_record_command"), (Json{{"ok", nullptr}}));
}

}  // namespace
