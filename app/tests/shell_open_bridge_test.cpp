// The "shell" plug-in through the page bridge, with the program's own opener
// (xdg-open): long targets are answered, and the programs the opener hands a
// target to outlive the bridge.

#include <gtest/gtest.h>
#include <signal.h>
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

// xdg-open without a desktop session hands a web address to $BROWSER and
// waits for it to end.
std::vector<std::string> no_desktop_with_browser(const std::string& browser) {
  return {"BROWSER=" + browser,     "DISPLAY=",       "WAYLAND_DISPLAY=",          "XDG_CURRENT_DESKTOP=",
          "DESKTOP_SESSION=",       "KDE_FULL_SESSION=", "GNOME_DESKTOP_SESSION_ID=", "MATE_DESKTOP_SESSION_ID="};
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

TEST(ShellOpenBridge, TheBrowserAnOpenerStartedOutlivesTheProgram) {
  test_support::TempDir dir;
  auto browser = dir.path() + "/browser";
  write_script(browser,
               "#!/bin/sh\n"
               "printf '%s' \"$1\" > \"$0.url\"; echo $$ > \"$0.pid.tmp\"; mv \"$0.pid.tmp\" \"$0.pid\"\n"
               "exec sleep 300\n");
  test_support::BridgeProcess bridge({}, no_desktop_with_browser(browser));
  EXPECT_EQ(bridge.call("plugin:shell|open", {{"path", "https://example.com/page"}}, page), Json({{"ok", nullptr}}));
  ASSERT_TRUE(wait_for_file(browser + ".pid"));
  EXPECT_EQ(read_text_file(browser + ".url"), "https://example.com/page");
  pid_t browser_pid = std::stoi(read_text_file(browser + ".pid"));

  EXPECT_EQ(bridge.finish(), 0);
  EXPECT_TRUE(test_support::is_running(browser_pid)) << "the browser ended with the program";
  ::kill(browser_pid, SIGKILL);
}

TEST(ShellOpenBridge, AnOpenerThatEndedLeavesNoZombie) {
  test_support::TempDir dir;
  auto browser = dir.path() + "/browser";
  // Records its parent, the opener, and ends at once.
  write_script(browser, "#!/bin/sh\necho $PPID > \"$0.opener.tmp\"; mv \"$0.opener.tmp\" \"$0.opener\"\n");
  test_support::BridgeProcess bridge({}, no_desktop_with_browser(browser));
  EXPECT_EQ(bridge.call("plugin:shell|open", {{"path", "https://example.com/"}}, page), Json({{"ok", nullptr}}));
  ASSERT_TRUE(wait_for_file(browser + ".opener"));
  pid_t opener = std::stoi(read_text_file(browser + ".opener"));
  EXPECT_TRUE(test_support::leaves_table_within(opener)) << "the ended opener " << opener << " is still in the table";
  EXPECT_EQ(bridge.finish(), 0);
}

}  // namespace
