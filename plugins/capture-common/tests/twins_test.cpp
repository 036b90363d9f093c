// Both capture plug-ins driven as the page drives them, on back-end and
// provider doubles; the twins' differences as tables.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <iterator>
#include <thread>
#include <set>
#include <memory>
#include <string>

#include "capture_common/block.hpp"
#include "capture_testing/doubles.hpp"
#include "capture_testing/page.hpp"
#include "capture_testing/recording_host.hpp"
#include "capture_testing/run.hpp"
#include "desktop_micphone_recorder/plugin.hpp"
#include "mac_speaker_recorder/plugin.hpp"
#include "shell/app.hpp"

namespace {

using capture_testing::eventually;
using Json = shell::Json;

enum class Twin { microphone, system_audio };

// Each entry under /proc/self/task is one thread of this process.
std::size_t threads_of_this_process() {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                                std::filesystem::directory_iterator{}));
}

std::string id_of(Twin twin) {
  return twin == Twin::microphone ? desktop_micphone_recorder::plugin_id : mac_speaker_recorder::plugin_id;
}

// The secret fields of this token are checked later never to appear on standard output.
const Json tencent_config = Json::parse(
    R"({"type":"tencent","token":{"appid":1300000000,"secret_id":"AKIDsecretid","secret_key":"topsecretkey","engine_model_type":"16k_zh"}})");

// Each plug-in is built on the doubles, so no device or network is used, and each test runs once
// per twin.
class CapturePlugin : public ::testing::TestWithParam<Twin> {
 protected:
  CapturePlugin() {
    capture_common::CaptureSeams seams{capture_testing::fake_backend(backend), capture_testing::fake_opener(provider)};
    // Only the microphone's back end rejects a second start and a stop while idle, and the answers
    // in the tables follow from that.
    backend->strict = twin() == Twin::microphone;
    shell::Builder builder;
    builder.plugin(twin() == Twin::microphone ? desktop_micphone_recorder::init(std::move(seams))
                                              : mac_speaker_recorder::init(std::move(seams)));
    auto built = std::move(builder).build(std::make_shared<shell::AllowAll>(), 4);
    if (!built) throw std::runtime_error(built.error());
    app = std::move(*built);
  }

  // Teardown order matters: every read loop is ended first, then each connection must be held only
  // by the provider's list and the local copy (use_count 2), showing that the plug-in released its
  // session. Only then are the channels dropped, and the app with its runtimes goes last.
  ~CapturePlugin() override {
    // Lets every session end, so no read loop or status task outlives the test.
    for (std::size_t i = 0; i < provider->opened(); ++i) provider->connection(i)->end();
    for (std::size_t i = 0; i < provider->opened(); ++i) {
      auto c = provider->connection(i);
      EXPECT_TRUE(eventually([&] { return c.use_count() == 2; })) << "session " << i << " still open";
    }
    // Channels must go before the runtimes whose executors they use.
    {
      std::lock_guard lock(provider->mutex);
      provider->connections.clear();
    }
    {
      std::lock_guard lock(backend->mutex);
      // These channels use the executors of the app's runtimes, so they are reset before app.
      backend->audio_tx.reset();
      backend->status_tx.reset();
    }
    app.reset();
  }

  Twin twin() const { return GetParam(); }
  bool mic() const { return twin() == Twin::microphone; }

  // call returns the raw answer; page wraps it as {"ok":…} or {"err":…} for direct comparison.
  shell::Answer call(const std::string& command, Json args = Json::object()) {
    return capture_testing::invoke_command(*app, host, id_of(twin()), command, std::move(args));
  }
  Json page(const std::string& command, Json args = Json::object()) {
    return capture_testing::page_answer(call(command, std::move(args)));
  }

  void listen(std::uint32_t channel = 7) {
    ASSERT_EQ(page("registerListener", {{"event", "x"}, {"handler", {{"$channel", channel}}}}), (Json{{"ok", nullptr}}));
  }
  void configure() {
    auto answer = page("set_audio_control_command",
                       {{"asrToken", tencent_config},
                        {"audioControlConfig", {{"target_sample_rate", 16000}, {"resolve_audio_block", 100}}}});
    ASSERT_TRUE(answer.contains("ok")) << answer;
  }
  // The mode as start_record_command reports it; the recording is stopped again.
  std::string mode() {
    // A failed start is returned as text prefixed with "error: ", so it compares unequal to any
    // mode.
    auto a = call("start_record_command");
    (void)call("stop_record_command");
    return a ? a->get<std::string>() : "error: " + a.error();
  }
  std::vector<Json> messages(std::size_t count, std::uint32_t channel = 7) {
    // A time-out yields an empty vector, so comparisons fail instead of waiting forever.
    auto values = host->wait_for(channel, count);
    return values ? *values : std::vector<Json>{};
  }

  // The doubles hold shared copies of these, so they outlive the app.
  std::shared_ptr<capture_testing::BackendRecord> backend = std::make_shared<capture_testing::BackendRecord>();
  std::shared_ptr<capture_testing::FakeProvider> provider = std::make_shared<capture_testing::FakeProvider>();
  std::shared_ptr<capture_testing::RecordingHost> host = std::make_shared<capture_testing::RecordingHost>();
  std::unique_ptr<shell::App> app;
};

INSTANTIATE_TEST_SUITE_P(Twins, CapturePlugin, ::testing::Values(Twin::microphone, Twin::system_audio),
                         [](const ::testing::TestParamInfo<Twin>& param) {
                           return param.param == Twin::microphone ? "Microphone" : "SystemAudio";
                         });

TEST_P(CapturePlugin, ArgumentFailuresAndUnservedNames) {
  listen(1);
  EXPECT_EQ(page("registerListener", {{"handler", {{"$channel", 2}}}}),
            (Json{{"err", "invalid args `event` for command `registerListener`: command registerListener missing "
                          "required key event"}}));
  EXPECT_THAT(page("registerListener", {{"event", "x"}, {"handler", 5}}).value("err", ""),
              ::testing::StartsWith("invalid args `handler` for command `registerListener`: "));
  EXPECT_EQ(page("stop_record_command", {{"isReset", "yes"}}),
            (Json{{"err", "invalid args `isReset` for command `stop_record_command`: invalid type: string \"yes\", "
                          "expected a boolean"}}));
  // A rejected argument never reaches the back end: no stop was counted.
  EXPECT_EQ(backend->stops, 0);
  EXPECT_EQ(page("change_mode_command", {{"mode", 1}}),
            (Json{{"err", "invalid args `mode` for command `change_mode_command`: invalid type: integer `1`, expected "
                          "a string"}}));
  EXPECT_EQ(page("trigger_channel"), (Json{{"err", "Command trigger_channel not found"}}));
  // Removing a listener that is already gone still answers ok.
  EXPECT_EQ(page("removeListener", {{"event", "x"}}), (Json{{"ok", nullptr}}));
  EXPECT_EQ(page("removeListener", {{"event", "x"}}), (Json{{"ok", nullptr}}));
}

TEST_P(CapturePlugin, RecordingCommandsAnswerAsEachTwinDoes) {
  EXPECT_EQ(page("start_record_command"), (Json{{"ok", "VOLUME"}}));
  // Only the strict microphone back end rejects the second start.
  EXPECT_EQ(page("start_record_command"),
            (mic() ? Json{{"err", "Custom error: Recording is already in progress"}} : Json{{"ok", "VOLUME"}}));
  EXPECT_EQ(page("stop_record_command", {{"isReset", nullptr}}), (Json{{"ok", nullptr}}));
  ASSERT_TRUE(call("change_mode_command", {{"mode", "other"}}));
  // With isReset true the mode goes back to VOLUME; with false it stays OTHER, as the next mode()
  // checks show. The lenient fake still fails the idle stop, yet the system-audio plug-in answers
  // ok.
  EXPECT_EQ(page("stop_record_command", {{"isReset", true}}),
            (mic() ? Json{{"err", "Custom error: No recording in progress"}} : Json{{"ok", nullptr}}));
  EXPECT_EQ(mode(), "VOLUME");
  ASSERT_TRUE(call("change_mode_command", {{"mode", "other"}}));
  EXPECT_EQ(page("stop_record_command", {{"isReset", false}}),
            (mic() ? Json{{"err", "Custom error: No recording in progress"}} : Json{{"ok", nullptr}}));
  EXPECT_EQ(mode(), "OTHER");
}

TEST_P(CapturePlugin, AudioControlIsValidatedStoredAndHandedToTheBackEnd) {
  ::testing::internal::CaptureStdout();
  // Without resolve_audio_block the whole configuration is refused, and the target rate never
  // reaches the back end.
  EXPECT_EQ(page("set_audio_control_command", {{"audioControlConfig", {{"target_sample_rate", 48000}}}}),
            (Json{{"err", "Custom error: Invalid audio_control_config: resolve_audio_block is None"}}));
  EXPECT_FALSE(backend->target_rate);
  EXPECT_EQ(page("set_audio_control_command",
                 {{"asrToken", tencent_config}, {"audioControlConfig", {{"target_sample_rate", 48000}, {"resolve_audio_block", 100}}}}),
            (Json{{"ok", mic() ? Json(true) : Json(nullptr)}}));
  EXPECT_EQ(backend->target_rate, 48000u);
  // This call gives no target rate, so the back end keeps 48000; the asr request at the end still
  // succeeds, so the null token did not remove the stored one.
  EXPECT_EQ(page("set_audio_control_command", {{"asrToken", nullptr}, {"audioControlConfig", {{"resolve_audio_block", 200}}}}),
            (Json{{"ok", mic() ? Json(true) : Json(nullptr)}}));
  EXPECT_EQ(backend->target_rate, 48000u);
  const auto out = ::testing::internal::GetCapturedStdout();
  EXPECT_THAT(out, ::testing::HasSubstr("Invalid audio_control_config: resolve_audio_block is NoneAudioControlConfig { "
                                        "target_sample_rate: Some(48000), resolve_audio_block: None }\n"));
  // The log may name the token, but it must never print its secret fields.
  EXPECT_THAT(out, ::testing::Not(::testing::HasSubstr("AKIDsecretid")));
  EXPECT_THAT(out, ::testing::Not(::testing::HasSubstr("topsecretkey")));
  if (mic()) {
    EXPECT_THAT(out, ::testing::HasSubstr("asr_tokenSome("));
    EXPECT_THAT(out, ::testing::HasSubstr("1300000000"));
  } else {
    EXPECT_THAT(out, ::testing::HasSubstr("target_sample_rate:48000\n"));
  }
  // The configuration given with the rejected call was not stored either; the accepted one was.
  EXPECT_EQ(page("change_mode_command", {{"mode", "asr"}}), (Json{{"ok", true}}));
}

struct ModeCase {
  std::string requested;
  bool answer_mic;
  std::string mode_mic;
  bool answer_system_audio;
  std::string mode_system_audio;
};

// Without any configuration no session can open: a plain "asr" answers false on both twins, the
// microphone keeps the mode anyway, and later texts that are not exactly ASR are just stored
// upper-cased, without trimming, so " asr " becomes " ASR ".
TEST_P(CapturePlugin, ModeTextsAreUpperCasedAndAsrNeedsAConfiguration) {
  // Applied in order; the microphone stores first and answers true at once
  // for the mode it already has.
  const std::vector<ModeCase> cases{
      {"asr", false, "ASR", false, "VOLUME"},
      {"AsR", true, "ASR", false, "VOLUME"},
      {" asr ", true, " ASR ", true, " ASR "},
      {"stra\xC3\x9F" "e", true, "STRASSE", true, "STRASSE"},
      {"volume", true, "VOLUME", true, "VOLUME"},
      {"VOLUME", true, "VOLUME", true, "VOLUME"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(page("change_mode_command", {{"mode", c.requested}}),
              (Json{{"ok", mic() ? c.answer_mic : c.answer_system_audio}}))
        << c.requested;
    EXPECT_EQ(mode(), mic() ? c.mode_mic : c.mode_system_audio) << c.requested;
  }
  // No case opened a session, because no configuration was given.
  EXPECT_EQ(provider->opened(), 0u);
}

TEST_P(CapturePlugin, ASessionForwardsResultsAndItsCloseResetsTheMode) {
  listen();
  configure();
  EXPECT_EQ(page("change_mode_command", {{"mode", "asr"}}), (Json{{"ok", true}}));
  ASSERT_EQ(provider->opened(), 1u);
  auto connection = provider->connection(0);
  connection->push_text(R"({"code":0,"result":{"voice_text_str":"你好"}})");
  const Json data = Json::parse(R"({"data":{"code":0,"result":{"voice_text_str":"你好"}},"type":"data"})");
  const Json started = Json::parse(R"({"data":{"websocket_state":"started"},"type":"status"})");
  // Only the microphone also reports started, in no fixed order relative to the result.
  auto got = messages(mic() ? 2 : 1);
  if (mic()) EXPECT_THAT(got, ::testing::UnorderedElementsAre(started, data));
  else EXPECT_THAT(got, ::testing::ElementsAre(data));

  // Audio streams as 16-bit PCM while the mode is "ASR".
  EXPECT_EQ(page("start_record_command"), (Json{{"ok", "ASR"}}));
  // Four blocks of 512 samples, 2048 samples in all, make exactly one frame sent as 16-bit PCM.
  for (int i = 0; i < 4; ++i) backend->push_audio(std::vector<float>(512, 0.5f));
  ASSERT_TRUE(eventually([&] { return connection->frames().size() == 1; }));
  EXPECT_EQ(connection->frames()[0].payload, capture_common::convert_to_pcm(std::vector<float>(2048, 0.5f)));

  // Stopping the recording closes the session: "closed", slot emptied, "VOLUME".
  ASSERT_TRUE(call("stop_record_command"));
  // The stop closes the session once through the writer's close.
  ASSERT_TRUE(eventually([&] { return connection->close_count() == 1; }));
  const Json closed = Json::parse(R"({"data":{"websocket_state":"closed"},"type":"status"})");
  EXPECT_EQ(messages(got.size() + 1).back(), closed);
  // The slot is emptied by another task, so the mode is polled until it reads VOLUME again.
  ASSERT_TRUE(eventually([&] { return mode() == "VOLUME"; }));
  // The read loop's end reports once more and changes nothing further.
  connection->end();
  // Ending the read loop adds one more closed status.
  EXPECT_EQ(messages(got.size() + 2).back(), closed);
}

TEST_P(CapturePlugin, ALateCloseOfAnOldSessionLeavesTheNewOneAlone) {
  listen();
  configure();
  ASSERT_EQ(page("change_mode_command", {{"mode", "ASR"}}), (Json{{"ok", true}}));
  ASSERT_TRUE(call("start_record_command"));
  ASSERT_TRUE(call("stop_record_command"));
  auto first = provider->connection(0);
  ASSERT_TRUE(eventually([&] { return first->close_count() == 1; }));
  // The slot of the first session is emptied asynchronously, so the request is repeated until a
  // second session opens.
  ASSERT_TRUE(eventually([&] { return page("change_mode_command", {{"mode", "ASR"}}) == Json{{"ok", true}} && provider->opened() == 2; }));
  first->end();  // the old read loop ends after the new session opened
  // Two sessions' messages may interleave: count them by kind.
  const std::size_t expected = mic() ? 4u : 2u;  // (started,) closed, (started,) closed
  auto got = messages(expected);
  ASSERT_EQ(got.size(), expected);
  const Json closed = Json::parse(R"({"data":{"websocket_state":"closed"},"type":"status"})");
  EXPECT_EQ(std::count(got.begin(), got.end(), closed), 2);
  auto second = provider->connection(1);
  // Audio goes to the second session, showing the late close of the first did not reset it.
  for (int i = 0; i < 4; ++i) backend->push_audio(std::vector<float>(512, 0.25f));
  EXPECT_TRUE(eventually([&] { return second->frames().size() == 1; }));
  // The mode is still ASR, so the old close left it unchanged.
  EXPECT_EQ(page("start_record_command"), (Json{{"ok", "ASR"}}));
}

TEST_P(CapturePlugin, AFailedOpeningIsAnsweredWithItsText) {
  configure();
  provider->refusal = "Connection refused (os error 111)";
  // The opener's failure text reaches the page with the "Custom error: " prefix.
  EXPECT_EQ(page("change_mode_command", {{"mode", "asr"}}),
            (Json{{"err", "Custom error: Connection refused (os error 111)"}}));
  EXPECT_EQ(mode(), mic() ? "ASR" : "VOLUME");
  provider->refusal.reset();
  // The microphone keeps "ASR" and so answers a repeated request at once, opening nothing.
  EXPECT_EQ(page("change_mode_command", {{"mode", "asr"}}), (Json{{"ok", true}}));
  // The microphone answered true without opening anything; system audio opened its first session
  // now.
  EXPECT_EQ(provider->opened(), mic() ? 0u : 1u);
}

TEST_P(CapturePlugin, TwoAsrRequestsAtOnceOpenOneSession) {
  configure();
  // Both requests run at once on their own threads.
  auto a = std::async(std::launch::async, [&] { return page("change_mode_command", {{"mode", "ASR"}}); });
  auto b = std::async(std::launch::async, [&] { return page("change_mode_command", {{"mode", "ASR"}}); });
  std::multiset<std::string> answers{a.get().dump(), b.get().dump()};
  EXPECT_EQ(provider->opened(), 1u);
  // The microphone answers both true; system audio answers one of them false, while only one
  // session opens on either twin.
  if (mic()) EXPECT_EQ(answers, (std::multiset<std::string>{R"({"ok":true})", R"({"ok":true})"}));
  else EXPECT_EQ(answers, (std::multiset<std::string>{R"({"ok":false})", R"({"ok":true})"}));
}

TEST_P(CapturePlugin, VolumeMessagesFollowTheBlocksAndOnlyTheLastListenerHearsThem) {
  listen(1);
  listen(2);
  // Audio flows only while recording: the listening task runs from the first start.
  ASSERT_TRUE(call("start_record_command"));
  // Four blocks of 512 samples give one volume message; with these levels it reads 50.
  for (float v : {0.1f, 0.1f, 0.1f, 1.0f}) backend->push_audio(std::vector<float>(512, v));
  EXPECT_EQ(messages(1, 2), (std::vector<Json>{Json::parse(R"({"data":{"volume":50},"type":"volume"})")}));
  // The earlier listener on channel 1 gets nothing once channel 2 is registered.
  EXPECT_TRUE(host->texts(1).empty());
}

// The private runtime's threads (one per processor) start with the first
// recording or session, never at setup.
TEST_P(CapturePlugin, NoPrivateRuntimeThreadsUntilTheFirstRecording) {
  // hardware_concurrency may return 0, so at least one thread per core is assumed.
  const std::size_t per_core = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t after_setup = threads_of_this_process();
  listen();
  configure();
  EXPECT_EQ(page("change_mode_command", {{"mode", "volume"}}), (Json{{"ok", true}}));
  (void)call("stop_record_command");
  EXPECT_EQ(page("removeListener", {{"event", "x"}}), (Json{{"ok", nullptr}}));
  const std::size_t idle = threads_of_this_process();
  // Fewer than one extra thread per core shows the private runtime has not started yet.
  EXPECT_LT(idle, after_setup + per_core) << "threads after setup " << after_setup;

  ASSERT_EQ(page("start_record_command"), (Json{{"ok", "VOLUME"}}));
  // The first start launches the private runtime, at least one thread per core.
  EXPECT_GE(threads_of_this_process(), idle + per_core);
}

// A session opened before any recording: its close is reset on the private
// runtime, which the session starts, so the next request opens a new one.
TEST_P(CapturePlugin, AFirstSessionBeforeAnyRecordingIsResetOnItsClose) {
  listen();
  configure();
  const std::size_t before = threads_of_this_process();
  ASSERT_EQ(page("change_mode_command", {{"mode", "asr"}}), (Json{{"ok", true}}));
  // Opening a session starts the private runtime even before any recording.
  EXPECT_GE(threads_of_this_process(), before + std::max(1u, std::thread::hardware_concurrency()));
  provider->connection(0)->end();
  const Json closed = Json::parse(R"({"data":{"websocket_state":"closed"},"type":"status"})");
  // The last message after the read loop ends is the closed status.
  EXPECT_EQ(messages(mic() ? 2 : 1).back(), closed);
  // The close is handled on the runtime the session started, so a new request soon opens a second
  // session.
  EXPECT_TRUE(eventually(
      [&] { return page("change_mode_command", {{"mode", "asr"}}) == Json{{"ok", true}} && provider->opened() == 2; }));
}

}  // namespace
