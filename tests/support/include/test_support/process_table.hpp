#pragma once
// What the process table says about a process, for tests of programs that
// start others; and a wait for a file that a child writes as its only sign.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

namespace test_support {

// The whole file as text; empty when it cannot be read.
std::string read_text_file(const std::string& path);

// True once `path` exists; false when `timeout` passes first.
bool wait_for_file(const std::string& path, std::chrono::milliseconds timeout = std::chrono::seconds(10));

struct ProcessStat {
  char state;  // 'R', 'S', 'Z', ... as /proc/PID/stat gives it
  pid_t parent;
  pid_t group;
  pid_t session;
};
// None when the process is not in the table (ended and reaped).
std::optional<ProcessStat> process_stat(pid_t pid);

// In the table and not a zombie.
bool is_running(pid_t pid);

// True once the process has left the table (ended and reaped); nothing
// announces that, so this looks until `timeout` passes.
bool leaves_table_within(pid_t pid, std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace test_support
