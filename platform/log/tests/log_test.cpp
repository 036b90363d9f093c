/*
 * Tests the log sink: events reach a sink only while one is installed, and an exception thrown by
 * the sink stays inside the logging call.
 */
#include "platform/log.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// One delivered call, copied into owning strings because the sink only gets views that live for
// the duration of the call.
struct Event {
  platform::log::Level level;
  std::string target;
  std::string message;
  bool operator==(const Event&) const = default;
};

class LogSink : public ::testing::Test {
 protected:
  // Uninstalls the sink after each test, so a sink that captures a test-local vector never
  // outlives that vector.
  void TearDown() override { platform::log::set_sink({}); }
};

TEST_F(LogSink, DeliversEventsToTheInstalledSinkOnlyWhileInstalled) {
  // No sink is installed yet, so this event goes nowhere and must not show up in `seen`.
  platform::log::error("before", "dropped without a sink");

  std::vector<Event> seen;
  platform::log::set_sink([&](platform::log::Level level, std::string_view target, std::string_view message) {
    seen.push_back({level, std::string(target), std::string(message)});
  });
  platform::log::error("capture", "Failed to send audio data: closed");
  // Non-ASCII text must reach the sink byte for byte.
  platform::log::warn("capture", "重采样处理失败：short");
  platform::log::set_sink({});
  // Logged after the sink is removed, so it must not show up in `seen` either.
  platform::log::warn("after", "dropped again");

  const std::vector<Event> expected = {
      {platform::log::Level::error, "capture", "Failed to send audio data: closed"},
      {platform::log::Level::warn, "capture", "重采样处理失败：short"},
  };
  EXPECT_EQ(seen, expected);
}

TEST_F(LogSink, ThrowingSinkDoesNotReachTheCaller) {
  platform::log::set_sink(
      [](platform::log::Level, std::string_view, std::string_view) { throw std::runtime_error("receiver broke"); });
  EXPECT_NO_THROW(platform::log::error("capture", "anything"));
}

}  // namespace
