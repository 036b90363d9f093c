#include "desktop/process_opener.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

extern char** environ;

namespace shell_open::desktop {

namespace {

// How long the openers get to end on SIGTERM before they are killed.
constexpr auto term_grace = std::chrono::seconds(2);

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
  // A session of its own: no signal meant for our process group or terminal
  // reaches the opener or the program it hands the address to.
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> argv{program_.data(), const_cast<char*>(target.c_str()), nullptr};
  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, program_.c_str(), &files, &attributes, argv.data(), environ);
  ::posix_spawnattr_destroy(&attributes);
  ::posix_spawn_file_actions_destroy(&files);
  if (rc != 0) return base::fail("failed to start " + program_ + ": " + std::strerror(rc));

  std::lock_guard lock(lock_);
  running_.push_back(pid);
  // Reapers of openers that have ended are joined here, so they do not pile up.
  reapers_.remove_if([](Reaper& r) {
    if (r.done) r.thread.join();
    return r.done;
  });
  try {
    reapers_.push_back(Reaper{pid, std::thread([this, pid] { reap(pid); })});
  } catch (const std::system_error& e) {
    // Nothing would reap it: the opener goes at once.
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    running_.pop_back();
    return base::fail("failed to start " + program_ + ": " + e.what());
  }
  return {};
}

void ProcessOpener::reap(pid_t pid) {
  // Wait for the end without reaping: until the lock is taken below, the id
  // still names this child and `end_all` may signal it.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  std::lock_guard lock(lock_);
  ::waitpid(pid, nullptr, WNOHANG);
  running_.erase(std::remove(running_.begin(), running_.end(), pid), running_.end());
  for (auto& r : reapers_)
    if (r.pid == pid) r.done = true;
  reaped_.notify_all();
}

void ProcessOpener::end_all() {
  std::unique_lock lock(lock_);
  for (pid_t pid : running_) ::kill(pid, SIGTERM);
  if (!reaped_.wait_for(lock, term_grace, [this] { return running_.empty(); })) {
    for (pid_t pid : running_) ::kill(pid, SIGKILL);
    reaped_.wait(lock, [this] { return running_.empty(); });
  }
  auto reapers = std::move(reapers_);
  reapers_.clear();
  lock.unlock();
  for (auto& r : reapers) r.thread.join();
}

}  // namespace shell_open::desktop
