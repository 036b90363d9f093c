/*
 * Answers questions about processes and files by reading /proc and polling: process_stat parses a
 * stat line, is_running and leaves_table_within build on it, and both waits share one polling
 * loop.
 */
#include "test_support/process_table.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace test_support {

namespace {

template <class Done>
bool poll_until(Done done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace

std::string read_text_file(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool wait_for_file(const std::string& path, std::chrono::milliseconds timeout) {
  return poll_until([&] { return std::filesystem::exists(path); }, timeout);
}

std::optional<ProcessStat> process_stat(pid_t pid) {
  auto stat = read_text_file("/proc/" + std::to_string(pid) + "/stat");
  // The command name sits in parentheses and may itself hold spaces or ')', so fields are read
  // after the last ')'; an unreadable file is empty and has none.
  auto paren = stat.rfind(')');
  if (paren == std::string::npos) return std::nullopt;
  // After the command name: state, parent, group, session.
  std::istringstream fields(stat.substr(paren + 1));
  ProcessStat result{};
  if (!(fields >> result.state >> result.parent >> result.group >> result.session)) return std::nullopt;
  return result;
}

bool is_running(pid_t pid) {
  auto stat = process_stat(pid);
  return stat && stat->state != 'Z';
}

bool leaves_table_within(pid_t pid, std::chrono::milliseconds timeout) {
  return poll_until([pid] { return !process_stat(pid); }, timeout);
}

}  // namespace test_support
