/*
 * Checks the form of a message written to a page channel and the listener slot that holds one
 * channel. Every message is compact JSON of data plus type, with keys sorted at every level. A
 * refused write prints one line to stderr. The slot keeps only its last registered channel and
 * lets it go at the first refusal.
 */
#include "capture_common/listener.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "capture_testing/recording_host.hpp"

namespace {

using capture_common::ListenerSlot;
using capture_testing::RecordingHost;

TEST(TriggerChannel, WritesCompactTextWithSortedKeysAtEveryLevel) {
  auto host = std::make_shared<RecordingHost>();
  shell::Channel channel(host, 3);
  // Keys sort inside data too, so error_msg precedes websocket_state, and the inner quotes stay
  // escaped.
  capture_common::trigger_channel(channel, shell::Json{{"websocket_state", "Error"}, {"error_msg", "boom \"x\""}},
                                  "status");
  capture_common::trigger_channel(channel, shell::Json{{"volume", 42}}, "volume");
  // An array as data is written in its own order.
  capture_common::trigger_channel(channel, shell::Json::array({1, "two"}), "data");
  EXPECT_THAT(host->texts(3), ::testing::ElementsAre(
                                  R"({"data":{"error_msg":"boom \"x\"","websocket_state":"Error"},"type":"status"})",
                                  R"({"data":{"volume":42},"type":"volume"})", R"({"data":[1,"two"],"type":"data"})"));
}

TEST(TriggerChannel, AGonePageSidePrintsTheFailureAndReturns) {
  auto host = std::make_shared<RecordingHost>();
  // Channel 3 now refuses writes; the call reports this on stderr and returns without throwing.
  host->drop(3);
  ::testing::internal::CaptureStderr();
  capture_common::trigger_channel(shell::Channel(host, 3), shell::Json{{"volume", 1}}, "volume");
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), ::testing::StartsWith("发送数据失败: "));
}

TEST(ListenerSlot, OnlyTheLastRegisteredChannelReceivesAndRemovalSilences) {
  auto host = std::make_shared<RecordingHost>();
  ListenerSlot slot;
  capture_common::send_message(slot, 1, "data");  // nothing registered: dropped without output
  capture_common::register_listener(slot, shell::Channel(host, 1));
  // The second registration replaces channel 1, so channel 1 never receives.
  capture_common::register_listener(slot, shell::Channel(host, 2));
  capture_common::forward_result(slot, shell::Json{{"result", "hi"}});
  capture_common::remove_listener(slot);
  // Removing from an already empty slot does nothing.
  capture_common::remove_listener(slot);
  // Sent after removal, this is dropped just like the first message.
  capture_common::send_message(slot, 2, "data");
  EXPECT_TRUE(host->texts(1).empty());
  EXPECT_THAT(host->texts(2), ::testing::ElementsAre(R"({"data":{"result":"hi"},"type":"data"})"));
}

TEST(ListenerSlot, AChannelWhosePageHasGoneIsLetGoAtItsFirstRefusal) {
  auto host = std::make_shared<RecordingHost>();
  ListenerSlot slot;
  capture_common::register_listener(slot, shell::Channel(host, 1));
  host->drop(1);
  ::testing::internal::CaptureStderr();
  capture_common::send_message(slot, shell::Json{{"volume", 1}}, "volume");
  capture_common::send_message(slot, shell::Json{{"volume", 2}}, "volume");
  // One refusal, one line: the second message found no listener.
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), ::testing::MatchesRegex("发送数据失败: [^\n]*\n"));
  // The refusal emptied the slot.
  EXPECT_FALSE(slot.channel.has_value());
}

}  // namespace
