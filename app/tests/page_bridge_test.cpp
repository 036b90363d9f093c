// The page bridge as a child process, as scripts and tests drive it.

#include <gtest/gtest.h>

#include "test_support/bridge_process.hpp"

namespace {

using shell::Json;

TEST(PageBridge, AnswersApplicationLevelAndUnknownPluginNamesAsNotFound) {
  test_support::BridgeProcess bridge;
  struct Case {
    const char* cmd;
    const char* error;
  } cases[] = {
      {"version", "Command version not found"},
      {"screen_shot", "Command screen_shot not found"},
      {"Plugin:sse|stop_sse", "Command Plugin:sse|stop_sse not found"},
      {"plugin:no-such-plugin|anything", "plugin no-such-plugin not found"},
  };
  for (const auto& c : cases) EXPECT_EQ(bridge.call(c.cmd), (Json{{"err", c.error}})) << c.cmd;
  EXPECT_EQ(bridge.finish(), 0);
}

TEST(PageBridge, ReportsLinesItCannotReadAndGoesOn) {
  test_support::BridgeProcess bridge;
  for (const char* line : {"not json", "[1,2]", "{\"cmd\":5}", "{\"channel\":-1}", "{\"what\":1}"}) {
    auto reply = bridge.send_raw(line);
    ASSERT_TRUE(reply) << line;
    EXPECT_TRUE(reply->contains("error")) << line << " -> " << *reply;
  }
  bridge.create_channel(7);
  EXPECT_EQ(bridge.call("version"), (Json{{"err", "Command version not found"}}));
  EXPECT_EQ(bridge.finish(), 0);
}

TEST(PageBridge, RejectsUnknownOptions) {
  test_support::BridgeProcess bridge({"--no-such-option", "x"});
  EXPECT_EQ(bridge.finish(), 2);
}

}  // namespace
