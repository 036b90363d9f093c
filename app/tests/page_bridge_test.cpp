// The page bridge as a child process, as scripts and tests drive it.

#include <gtest/gtest.h>

#include "config/hosts.hpp"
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
      {"plugin:tray|new", "plugin tray not found"},
  };
  for (const auto& c : cases) EXPECT_EQ(bridge.call(c.cmd), (Json{{"err", c.error}})) << c.cmd;
  EXPECT_EQ(bridge.finish(), 0);
}

// The bridge builds the program's permission authority: calls pass or are
// refused by window label, web-view label and page URL.
TEST(PageBridge, ChecksTheProgramsGrants) {
  test_support::BridgeProcess bridge;
  const std::string remote = "https://" + std::string(config::hosts::web_service_second_host) + "/DEV2";
  struct Case {
    const char* cmd;
    shell::CallOrigin origin;
    bool allowed;
  } cases[] = {
      {"plugin:os|locale", {"main", "main", remote}, true},
      {"plugin:os|locale", {"sub-common-window", "x", remote}, true},
      {"plugin:os|locale", {"x", "x", remote}, false},
      {"plugin:os|locale", {"main", "main", "https://unknown.example/DEV2"}, false},
      {"plugin:os|hostname", {"main", "main", remote}, false},
      {"plugin:no-such-plugin|anything", {"main", "main", remote}, false},
  };
  for (const auto& c : cases) {
    auto reply = bridge.call(c.cmd, Json::object(), c.origin);
    if (c.allowed)
      EXPECT_TRUE(reply.contains("ok")) << c.cmd << " " << reply;
    else
      EXPECT_EQ(reply, (Json{{"err", "Command " + std::string(c.cmd) + " not allowed by ACL"}})) << c.origin.url;
  }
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

std::string nested_array(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The whole line counts: a value at depth d inside the line's object nests d + 1 levels.
TEST(PageBridge, RefusesLinesNestedDeeperThanTheLimitAndAnswersTheRest) {
  test_support::BridgeProcess bridge;
  const std::size_t limit = shell::max_page_json_depth;
  const Json refused = {{"error", "JSON nested deeper than 256 levels"}};

  // At the limit: the call is answered, its id written back whole.
  auto deep_id = nested_array(limit - 1);
  auto reply = bridge.send_raw(R"({"cmd":"version","id":)" + deep_id + "}");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->value("err", ""), "Command version not found");
  EXPECT_EQ(shell::dump_compact(reply->at("id")), deep_id);

  bridge.process().write_line(R"({"cmd":"plugin:sse|stop_sse","id":1000,"args":{"channelId":)" +
                              nested_array(limit - 2) + "}}");
  EXPECT_TRUE(bridge.answer(1000).contains("err"));

  struct Case {
    const char* what;
    std::string line;
  } above[] = {
      {"id", R"({"cmd":"version","id":)" + nested_array(limit) + "}"},
      {"args", R"({"cmd":"plugin:sse|stop_sse","id":1,"args":{"channelId":)" + nested_array(limit - 1) + "}}"},
      {"sse headers",
       R"({"cmd":"plugin:sse|start_sse","id":2,"args":{"channelId":1,"config":{"url":"http://127.0.0.1:9/",)"
       R"("headers":{"a":)" +
           nested_array(limit - 3) + "}}}}"},
      {"far above", R"({"cmd":"version","id":)" + nested_array(100000) + "}"},
  };
  for (const auto& c : above) {
    auto error = bridge.send_raw(c.line);
    ASSERT_TRUE(error) << c.what;
    EXPECT_EQ(*error, refused) << c.what;
  }
  EXPECT_EQ(bridge.call("version"), (Json{{"err", "Command version not found"}}));
  EXPECT_EQ(bridge.finish(), 0);
}

TEST(PageBridge, RefusesOptionsItCannotApply) {
  const std::vector<std::vector<std::string>> refused = {
      {"--no-such-option", "x"},
      {"--trust-ca", "/no/such/file.pem"},
      {"--asr-endpoint", "google=localhost"},
      {"--asr-endpoint", "tencent"},
      {"--trust-ca"},
  };
  for (const auto& options : refused) {
    test_support::BridgeProcess bridge(options);
    EXPECT_EQ(bridge.finish(), 2) << options.front();
  }
  test_support::BridgeProcess accepted({"--asr-endpoint", "baidu=127.0.0.1:9443"});
  EXPECT_EQ(accepted.call("version"), (Json{{"err", "Command version not found"}}));
  EXPECT_EQ(accepted.finish(), 0);
}

}  // namespace
