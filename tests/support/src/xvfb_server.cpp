/*
 * Launches a headless Xvfb X server, learns its display name, and shuts it down again. start forks
 * and execs Xvfb with a pipe on descriptor 3, which is named by -displayfd. It then reads until
 * the server writes its display number and a newline, giving up after 20 seconds. end_process
 * handles both a failed start and stop: it sends SIGTERM, waits up to 10 seconds, then kills and
 * reaps.
 */
#include "test_support/xvfb_server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace test_support {

namespace {

constexpr int display_fd = 3;
constexpr auto start_timeout = std::chrono::seconds(20);
constexpr auto stop_timeout = std::chrono::seconds(10);

// Waits for `pid` to end within `timeout`; true when it has been reaped.
bool wait_for_exit(pid_t pid, std::chrono::milliseconds timeout) {
  // Without pidfd support the poll is skipped, so the check below does not wait at all.
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    pollfd ready{pidfd, POLLIN, 0};
    // The poll result is not examined; waitpid with WNOHANG alone decides whether the child is
    // gone.
    poll(&ready, 1, static_cast<int>(timeout.count()));
    close(pidfd);
  }
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == pid;
}

void end_process(pid_t pid) {
  kill(pid, SIGTERM);
  if (wait_for_exit(pid, stop_timeout)) return;
  kill(pid, SIGKILL);
  int status = 0;
  // This reap blocks, so no zombie remains after a forced kill.
  waitpid(pid, &status, 0);
}

}  // namespace

base::Result<std::unique_ptr<XvfbServer>> XvfbServer::start(Options options) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return base::fail(std::string("pipe: ") + std::strerror(errno));
  int read_end = fds[0];
  int write_end = fds[1];

  std::vector<std::string> args = {"Xvfb",   "-displayfd", std::to_string(display_fd), "-screen", "0",
                                   std::to_string(options.width) + "x" + std::to_string(options.height) + "x" +
                                       std::to_string(options.depth),
                                   "-nolisten", "tcp", "-noreset"};
  args.insert(args.end(), options.extra_args.begin(), options.extra_args.end());
  // argv is built before fork because the child may make only async-signal-safe calls.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) {
    close(read_end);
    close(write_end);
    return base::fail(std::string("fork: ") + std::strerror(errno));
  }
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // dup2 onto the same descriptor would leave close-on-exec set, so when the pipe end already
    // sits on descriptor 3, only that flag is cleared.
    if (write_end == display_fd) fcntl(display_fd, F_SETFD, 0);
    else dup2(write_end, display_fd);
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
    }
    execvp(argv[0], argv.data());
    // If exec fails, the pipe closes with nothing written, so the parent's read sees end of file
    // and start fails.
    _exit(127);
  }
  close(write_end);

  // The server writes its display number once it accepts connections.
  std::string number;
  auto deadline = std::chrono::steady_clock::now() + start_timeout;
  bool complete = false;
  while (!complete) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd readable{read_end, POLLIN, 0};
    // A timeout or an interruption loops back, and the deadline check above then ends the loop.
    if (poll(&readable, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[32];
    auto n = read(read_end, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] == '\n') complete = true;
      else number += buffer[i];
    }
  }
  close(read_end);
  if (!complete || number.empty()) {
    end_process(pid);
    return base::fail("Xvfb did not start (is it installed?)");
  }
  // Example: the server writing "0\n" gives the display name ":0".
  return std::unique_ptr<XvfbServer>(new XvfbServer(pid, ":" + number));
}

XvfbServer::~XvfbServer() { stop(); }

void XvfbServer::stop() {
  // pid_ is -1 after a stop, so a second stop, such as the destructor's, does nothing.
  if (pid_ <= 0) return;
  end_process(pid_);
  pid_ = -1;
}

}  // namespace test_support
