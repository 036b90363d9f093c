/*
 * Runs ProcessOpener on small scripts in a temporary directory that report their arguments and
 * process ids through files beside themselves. The tests check that the target arrives as one
 * unexpanded argument, that the opener has a session of its own, that end_all reaps the opener but
 * spares its child, that quick exits leave no zombies, and that a missing program is an error.
 */
#include "desktop/process_opener.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "test_support/process_table.hpp"
#include "test_support/subprocess.hpp"

namespace {

using test_support::is_running;
using test_support::leaves_table_within;
using test_support::process_stat;
using test_support::read_text_file;
using test_support::wait_for_file;

// Makes the script executable by its owner only (0700), so the opener can run it directly.
void write_script(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
  ::chmod(path.c_str(), 0700);
}

TEST(ProcessOpener, PassesTheTargetAsOneArgumentAndEndsOnlyTheOpenerAtTheEnd) {
  test_support::TempDir dir;
  auto program = dir.path() + "/fake-open";
  // Records its arguments one a line, starts a program of its own (as an
  // opener starts the browser) and waits for it.
  write_script(program,
               "#!/bin/sh\n"
               "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args.tmp\"\n"
               "sleep 300 & echo $! > \"$0.child\"\n"
               "echo $$ > \"$0.pid.tmp\"; mv \"$0.args.tmp\" \"$0.args\"; mv \"$0.pid.tmp\" \"$0.pid\"\n"
               "wait\n");

  // Full of shell metacharacters: if a shell expanded the target, the pwned file would appear and
  // the recorded argument would differ.
  const std::string target = "https://example.com/?a=1&b=$(touch " + dir.path() + "/pwned);x`id`";
  shell_open::desktop::ProcessOpener opener(program);
  ASSERT_TRUE(opener.open(target));
  // The script moves .pid into place after .args, so once .pid exists both files are complete.
  ASSERT_TRUE(wait_for_file(program + ".pid"));
  EXPECT_EQ(read_text_file(program + ".args"), target + "\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/pwned"));

  pid_t opener_pid = std::stoi(read_text_file(program + ".pid"));
  pid_t started = std::stoi(read_text_file(program + ".child"));
  ASSERT_TRUE(is_running(opener_pid));
  ASSERT_TRUE(is_running(started));
  // The opener leads a session of its own, which the program it started shares.
  EXPECT_EQ(process_stat(opener_pid)->session, opener_pid);
  EXPECT_EQ(process_stat(started)->session, opener_pid);
  EXPECT_NE(::getsid(0), opener_pid);

  opener.end_all();
  // process_stat fails once the opener has left the process table, so this holds only if end_all
  // returns after reaping.
  EXPECT_FALSE(process_stat(opener_pid)) << "end_all came back before the opener was reaped";
  EXPECT_TRUE(is_running(started)) << "the program the opener started was ended with it";
  ::kill(started, SIGKILL);
}

TEST(ProcessOpener, AnOpenerThatEndsIsReapedAtOnce) {
  test_support::TempDir dir;
  auto program = dir.path() + "/quick-open";
  write_script(program, "#!/bin/sh\necho $$ > \"$0.pid.tmp\"; mv \"$0.pid.tmp\" \"$0.pid\"\n");
  shell_open::desktop::ProcessOpener opener(program);
  for (int round = 0; round < 3; ++round) {
    std::filesystem::remove(program + ".pid");
    ASSERT_TRUE(opener.open("https://example.com/"));
    ASSERT_TRUE(wait_for_file(program + ".pid"));
    pid_t pid = std::stoi(read_text_file(program + ".pid"));
    EXPECT_TRUE(leaves_table_within(pid)) << "opener " << pid << " is left a zombie";
  }
}

TEST(ProcessOpener, AProgramThatCannotStartIsAnError) {
  shell_open::desktop::ProcessOpener opener("/nonexistent/opener");
  auto opened = opener.open("https://example.com/");
  ASSERT_FALSE(opened);
  // The text joins the program path with the system's message for the failed start.
  EXPECT_EQ(opened.error(), "failed to start /nonexistent/opener: No such file or directory");
}

}  // namespace
