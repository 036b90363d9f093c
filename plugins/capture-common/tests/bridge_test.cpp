// Both capture plug-ins as the page reaches them through the page bridge.

#include <gtest/gtest.h>

#include "shell/json.hpp"
#include "test_support/bridge_process.hpp"

namespace {

using Json = shell::Json;

// The id is joined into every command name as "plugin:<id>|"; the two twins differ only in what a
// valid audio-control call answers.
struct TwinAnswers {
  const char* id;
  Json audio_control_answer;
};

class CaptureThroughBridge : public ::testing::TestWithParam<TwinAnswers> {};

TEST_P(CaptureThroughBridge, AnswersAsThePageExpects) {
  const auto& twin = GetParam();
  test_support::BridgeProcess bridge;
  const std::string prefix = std::string("plugin:") + twin.id + "|";
  // The handler below refers to this channel by its number, 3.
  bridge.create_channel(3);
  EXPECT_EQ(bridge.call(prefix + "registerListener", {{"event", "e"}, {"handler", {{"$channel", 3}}}}),
            (Json{{"ok", nullptr}}));
  // A config without resolve_audio_block is refused with the shared message, which the bridge
  // prefixes with "Custom error: ".
  EXPECT_EQ(bridge.call(prefix + "set_audio_control_command", {{"audioControlConfig", {{"target_sample_rate", 48000}}}}),
            (Json{{"err", "Custom error: Invalid audio_control_config: resolve_audio_block is None"}}));
  EXPECT_EQ(bridge.call(prefix + "set_audio_control_command", {{"audioControlConfig", {{"resolve_audio_block", 100}}}}),
            (Json{{"ok", twin.audio_control_answer}}));
  // The mode switch is expected to answer false here.
  EXPECT_EQ(bridge.call(prefix + "change_mode_command", {{"mode", "Asr"}}), (Json{{"ok", false}}));
  // Declared in the manifests, allowed by no grant.
  EXPECT_EQ(bridge.call(prefix + "trigger_channel"),
            (Json{{"err", "Command " + prefix + "trigger_channel not allowed by ACL"}}));
  EXPECT_EQ(bridge.call(prefix + "removeListener", {{"event", "e"}}), (Json{{"ok", nullptr}}));
  // A zero exit status from the bridge process is part of what passes.
  EXPECT_EQ(bridge.finish(), 0);
}

INSTANTIATE_TEST_SUITE_P(Twins, CaptureThroughBridge,
                         ::testing::Values(TwinAnswers{"desktop-micphone-recorder", true},
                                           TwinAnswers{"mac-speaker-recorder", nullptr}),
                         [](const ::testing::TestParamInfo<TwinAnswers>& param) {
                           // Names each instance by its answer's kind: a boolean answer marks the
                           // microphone twin and null marks the system-audio twin.
                           return param.param.audio_control_answer.is_boolean() ? "Microphone" : "SystemAudio";
                         });

}  // namespace
