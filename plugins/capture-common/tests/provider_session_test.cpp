// The system-audio plug-in with a real recognition session against a local
// provider over TLS: audio reaches the provider as 16-bit PCM, its results
// reach the page, and stopping closes the session.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "audio_manager/asr/endpoints.hpp"
#include "capture_common/block.hpp"
#include "capture_testing/doubles.hpp"
#include "capture_testing/page.hpp"
#include "capture_testing/recording_host.hpp"
#include "capture_testing/trusted_provider.hpp"
#include "capture_testing/run.hpp"
#include "mac_speaker_recorder/plugin.hpp"
#include "mock_provider.hpp"
#include "shell/app.hpp"
#include "shell/net/tls_context.hpp"
#include "test_support/subprocess.hpp"
#include "test_support/test_ca.hpp"

namespace {

using audio_manager::testing::MockProviderServer;
using audio_manager::testing::PeerMessage;
using Json = shell::Json;
using namespace std::chrono_literals;

class ProviderSession : public ::testing::Test {
 protected:
  ProviderSession() {
    server = capture_testing::start_trusted_tencent_provider();

    shell::Builder builder;
    builder.plugin(mac_speaker_recorder::init({capture_testing::fake_backend(backend)}));
    auto built = std::move(builder).build(std::make_shared<shell::AllowAll>(), 4);
    if (!built) throw std::runtime_error(built.error());
    app = std::move(*built);
  }
  ~ProviderSession() override {
    {
      std::lock_guard lock(backend->mutex);
      backend->audio_tx.reset();
      backend->status_tx.reset();
    }
    app.reset();
  }

  Json page(const std::string& command, Json args = Json::object()) {
    return capture_testing::page_answer(
        capture_testing::invoke_command(*app, host, "mac-speaker-recorder", command, std::move(args)));
  }

  // Registers channel 7, stores a Tencent Cloud configuration with 100 ms
  // blocks at 16000, switches to "ASR" and records; the provider's side of the session.
  std::shared_ptr<audio_manager::testing::MockConnection> start_asr_recording() {
    EXPECT_EQ(page("registerListener", {{"event", "asr"}, {"handler", {{"$channel", 7}}}}), (Json{{"ok", nullptr}}));
    EXPECT_EQ(page("set_audio_control_command",
                   {{"asrToken", Json::parse(R"({"type":"tencent","token":{"appid":1300000000,"secret_id":"id",
                                                 "secret_key":"key","engine_model_type":"16k_zh"}})")},
                    {"audioControlConfig", {{"target_sample_rate", 16000}, {"resolve_audio_block", 100}}}}),
              (Json{{"ok", nullptr}}));
    auto switched = std::async(std::launch::async, [&] { return page("change_mode_command", {{"mode", "asr"}}); });
    auto connection = server->accept_next();
    EXPECT_EQ(switched.get(), (Json{{"ok", true}}));
    EXPECT_EQ(page("start_record_command"), (Json{{"ok", "ASR"}}));
    return connection;
  }

  std::shared_ptr<capture_testing::BackendRecord> backend = std::make_shared<capture_testing::BackendRecord>();
  std::shared_ptr<capture_testing::RecordingHost> host = std::make_shared<capture_testing::RecordingHost>();
  std::unique_ptr<MockProviderServer> server;
  std::unique_ptr<shell::App> app;
};

TEST_F(ProviderSession, AudioReachesTheProviderAndResultsReachThePage) {
  auto connection = start_asr_recording();
  ASSERT_TRUE(connection);
  EXPECT_EQ(backend->target_rate, 16000u);

  // Four 512-sample chunks fill one 100 ms block at 16000 samples per second.
  for (int i = 0; i < 4; ++i) backend->push_audio(std::vector<float>(512, 0.5f));
  auto frame = connection->receive();
  ASSERT_TRUE(frame);
  ASSERT_EQ(frame->kind, PeerMessage::Kind::binary);
  const auto pcm = capture_common::convert_to_pcm(std::vector<float>(2048, 0.5f));
  EXPECT_EQ(frame->data, std::string(pcm.begin(), pcm.end()));

  connection->send_text(R"({"code":0,"result":{"voice_text_str":"你好"}})");
  auto data = host->wait_for(7, 1);
  ASSERT_TRUE(data);
  EXPECT_EQ(data->front(), Json::parse(R"({"data":{"code":0,"result":{"voice_text_str":"你好"}},"type":"data"})"));

  // Stopping closes the session: the provider sees the close, the page "closed"
  // for the close and once more for the end of the connection, the mode "VOLUME".
  EXPECT_EQ(page("stop_record_command"), (Json{{"ok", nullptr}}));
  auto close = connection->receive();
  ASSERT_TRUE(close);
  EXPECT_EQ(close->kind, PeerMessage::Kind::close);
  auto messages = host->wait_for(7, 3);
  ASSERT_TRUE(messages);
  const Json closed = Json::parse(R"({"data":{"websocket_state":"closed"},"type":"status"})");
  EXPECT_THAT(*messages, ::testing::ElementsAre(::testing::_, closed, closed));
  EXPECT_TRUE(capture_testing::eventually([&] { return page("start_record_command") == Json{{"ok", "VOLUME"}}; }));
}

// A provider message that cannot be decoded ends the session the way a
// dropped connection does: the page is told, and "ASR" opens a new one.
TEST_F(ProviderSession, AnUndecodableProviderMessageEndsTheSessionAndASRCanOpenANewOne) {
  server->set_script({.first_answer = "{"});
  auto first = start_asr_recording();
  ASSERT_TRUE(first);

  for (int i = 0; i < 4; ++i) backend->push_audio(std::vector<float>(512, 0.5f));
  auto frame = first->receive();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->kind, PeerMessage::Kind::binary);
  auto close = first->receive();
  ASSERT_TRUE(close);
  EXPECT_EQ(close->kind, PeerMessage::Kind::close);

  auto ended = host->wait_for(7, 2);
  ASSERT_TRUE(ended);
  EXPECT_EQ((*ended)[0]["type"], "status");
  EXPECT_EQ((*ended)[0]["data"]["websocket_state"], "Error");
  EXPECT_FALSE((*ended)[0]["data"].value("error_msg", "").empty());
  EXPECT_EQ((*ended)[1], Json::parse(R"({"data":{"websocket_state":"closed"},"type":"status"})"));

  // The "closed" report comes after the slot was freed for the "Error" one.
  server->set_script({});
  auto again = std::async(std::launch::async, [&] { return page("change_mode_command", {{"mode", "ASR"}}); });
  auto second = server->accept_next();
  ASSERT_TRUE(second);
  EXPECT_EQ(again.get(), (Json{{"ok", true}}));
}

TEST_F(ProviderSession, AnUnreachableProviderIsAnsweredWithTheConnectionError) {
  ASSERT_TRUE(page("set_audio_control_command",
                   {{"asrToken", Json::parse(R"({"type":"tencent","token":{"appid":1,"secret_id":"id",
                                                 "secret_key":"key","engine_model_type":"16k_zh"}})")},
                    {"audioControlConfig", {{"resolve_audio_block", 100}}}})
                  .contains("ok"));
  const auto port = server->port();
  server.reset();
  ASSERT_TRUE(audio_manager::asr::override_asr_endpoint("tencent=localhost:" + std::to_string(port)));
  auto answer = page("change_mode_command", {{"mode", "ASR"}});
  EXPECT_THAT(answer.value("err", ""), ::testing::StartsWith("Custom error: "));
  EXPECT_EQ(page("start_record_command"), (Json{{"ok", "VOLUME"}}));
}

}  // namespace
