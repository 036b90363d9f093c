#include "test_support/xvfb_display.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace test_support {

namespace {

// Starts Xvfb on display `number`; its pid, with `ready` true once it accepts connections.
pid_t start_xvfb(int number, const std::string& screen, bool& ready) {
  ready = false;
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const std::string display = ":" + std::to_string(number);
  const pid_t pid = fork();
  if (pid == 0) {
    if (fds[0] != 3) close(fds[0]);
    if (fds[1] != 3) dup2(fds[1], 3);
    execlp("Xvfb", "Xvfb", display.c_str(), "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", screen.c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  // Xvfb writes its display number once it accepts connections, and the pipe
  // closes without a word when it gives up (the number is taken).
  // The number and its newline come in separate writes: read up to the newline,
  // or closing early breaks Xvfb's second write.
  std::string text;
  while (pid > 0 && text.find('\n') == std::string::npos) {
    pollfd event{fds[0], POLLIN, 0};
    const int polled = poll(&event, 1, 20000);
    if (polled < 0 && errno == EINTR) continue;
    if (polled != 1) break;
    char chunk[32];
    const ssize_t n = read(fds[0], chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  ready = text.find('\n') != std::string::npos;
  close(fds[0]);
  return pid;
}

}  // namespace

XvfbDisplay::XvfbDisplay(const std::string& screen) {
  // Numbers far from the usual ones, spread by process, so parallel test runs
  // (also in other mount namespaces sharing abstract sockets) rarely meet.
  const int base = 200 + static_cast<int>(getpid() % 400) * 2;
  for (int attempt = 0; attempt < 20 && display_.empty(); ++attempt) {
    bool ready = false;
    const pid_t pid = start_xvfb(base + attempt, screen, ready);
    if (pid <= 0) return;
    if (!ready) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
      continue;
    }
    pid_ = pid;
    display_ = ":" + std::to_string(base + attempt);
  }
  if (display_.empty()) return;
  if (const char* old = std::getenv("DISPLAY")) old_display_ = old, had_display_ = true;
  setenv("DISPLAY", display_.c_str(), 1);
}

XvfbDisplay::~XvfbDisplay() {
  if (!display_.empty()) {
    if (had_display_)
      setenv("DISPLAY", old_display_.c_str(), 1);
    else
      unsetenv("DISPLAY");
  }
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

}  // namespace test_support
