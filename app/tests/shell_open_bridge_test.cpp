// The "shell" plug-in through the page bridge, with the program's own opener
// (xdg-open): long targets are answered.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "config/hosts.hpp"
#include "test_support/bridge_process.hpp"
#include "test_support/process_table.hpp"
#include "test_support/subprocess.hpp"

namespace {

using shell::Json;
using test_support::read_text_file;
using test_support::wait_for_file;

const shell::CallOrigin page{"main", "main", std::string(config::hosts::web_main_origin) + "/DEV2"};

void write_script(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
  ::chmod(path.c_str(), 0700);
}

// libstdc++'s regular expressions overflowed the stack on targets of about
// 40,000 characters; a stand-in xdg-open on PATH records what it is given.
TEST(ShellOpenBridge, LongTargetsAreAnsweredAndTheBridgeLives) {
  test_support::TempDir dir;
  write_script(dir.path() + "/xdg-open",
               "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.tmp\"; mv \"$0.tmp\" \"$(dirname \"$0\")/opened\"\n");
  test_support::BridgeProcess bridge({}, {"PATH=" + dir.path() + ":" + std::getenv("PATH")});

  const std::string link = "https://a" + std::string(60'000, 'b');
  EXPECT_EQ(bridge.call("plugin:shell|open", {{"path", link}}, page), Json({{"ok", nullptr}}));
  ASSERT_TRUE(wait_for_file(dir.path() + "/opened"));
  auto opened = read_text_file(dir.path() + "/opened");
  EXPECT_TRUE(opened == link) << "the opener was given " << opened.size() << " bytes, not the link's " << link.size();

  // Longer than one argument may be: refused by the system, answered all the same.
  const std::string huge = "https://a" + std::string(1 << 20, 'b');
  EXPECT_EQ(bridge.call("plugin:shell|open", {{"path", huge}}, page),
            Json({{"err", "failed to start xdg-open: Argument list too long"}}));
  auto refused = bridge.call("plugin:shell|open", {{"path", huge + " x"}}, page);
  ASSERT_TRUE(refused.contains("err")) << refused.dump().substr(0, 200);
  EXPECT_TRUE(refused["err"].get<std::string>().ends_with(": only mailto:, tel:, http:// and https:// addresses are opened"));

  EXPECT_TRUE(bridge.call("plugin:os|locale", Json::object(), page).contains("ok"));
  EXPECT_EQ(bridge.finish(), 0);
}

}  // namespace
