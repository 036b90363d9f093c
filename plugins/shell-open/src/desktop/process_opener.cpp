#include "desktop/process_opener.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

extern char** environ;

namespace shell_open::desktop {

namespace {

// How long the programs get to end on SIGTERM before they are killed.
constexpr auto term_grace = std::chrono::seconds(2);

// Whether the child has ended, leaving it unreaped.
bool has_ended(pid_t pid) {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return true;
  return info.si_pid == pid;
}

}  // namespace

base::Status ProcessOpener::open(const std::string& target) {
  posix_spawn_file_actions_t files;
  posix_spawnattr_t attributes;
  ::posix_spawn_file_actions_init(&files);
  ::posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  ::posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  ::posix_spawnattr_setsigmask(&attributes, &none);
  ::posix_spawnattr_setpgroup(&attributes, 0);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> argv{program_.data(), const_cast<char*>(target.c_str()), nullptr};
  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, program_.c_str(), &files, &attributes, argv.data(), environ);
  ::posix_spawnattr_destroy(&attributes);
  ::posix_spawn_file_actions_destroy(&files);
  if (rc != 0) return base::fail("failed to start " + program_ + ": " + std::strerror(rc));
  std::lock_guard lock(lock_);
  groups_.push_back(pid);
  return {};
}

void ProcessOpener::end_all() {
  std::vector<pid_t> groups;
  {
    std::lock_guard lock(lock_);
    groups.swap(groups_);
  }
  for (pid_t group : groups) ::kill(-group, SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + term_grace;
  auto running = [&] { return std::any_of(groups.begin(), groups.end(), [](pid_t pid) { return !has_ended(pid); }); };
  while (running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Whatever is left of each group, the leader included, goes now; the leaders
  // are reaped only after this, so no group id has been handed on meanwhile.
  for (pid_t group : groups) ::kill(-group, SIGKILL);
  for (pid_t group : groups) ::waitpid(group, nullptr, 0);
}

}  // namespace shell_open::desktop
