#include "desktop/process_opener.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "test_support/subprocess.hpp"

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Polls for a file the child writes; the child gives no other sign.
bool wait_for_file(const std::string& path) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Gone, or a zombie waiting for a parent that is not us.
bool ended(pid_t pid) {
  if (::kill(pid, 0) != 0) return true;
  auto stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  auto paren = stat.rfind(')');
  return paren != std::string::npos && stat.size() > paren + 2 && stat[paren + 2] == 'Z';
}

// A killed process that is not our child dies a moment after the signal: give it that moment.
bool ends_soon(pid_t pid) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!ended(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(ProcessOpener, PassesTheTargetAsOneArgumentAndEndsTheProgramsItStartedAtTheEnd) {
  test_support::TempDir dir;
  auto program = dir.path() + "/fake-open";
  {
    // Records its arguments one a line, starts a program of its own and stays.
    std::ofstream script(program);
    script << "#!/bin/sh\n"
              "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args.tmp\"\n"
              "sleep 300 & echo $! > \"$0.child\"\n"
              "echo $$ > \"$0.pid.tmp\"; mv \"$0.args.tmp\" \"$0.args\"; mv \"$0.pid.tmp\" \"$0.pid\"\n"
              "wait\n";
  }
  ::chmod(program.c_str(), 0700);

  const std::string target = "https://example.com/?a=1&b=$(touch " + dir.path() + "/pwned);x`id`";
  shell_open::desktop::ProcessOpener opener(program);
  ASSERT_TRUE(opener.open(target));
  ASSERT_TRUE(wait_for_file(program + ".pid"));
  EXPECT_EQ(read_file(program + ".args"), target + "\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/pwned"));

  pid_t leader = std::stoi(read_file(program + ".pid"));
  pid_t child = std::stoi(read_file(program + ".child"));
  EXPECT_FALSE(ended(leader));
  EXPECT_FALSE(ended(child));
  opener.end_all();
  EXPECT_TRUE(ended(leader));
  EXPECT_TRUE(ends_soon(child));
}

TEST(ProcessOpener, AProgramThatCannotStartIsAnError) {
  shell_open::desktop::ProcessOpener opener("/nonexistent/opener");
  auto opened = opener.open("https://example.com/");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "failed to start /nonexistent/opener: No such file or directory");
}

}  // namespace
