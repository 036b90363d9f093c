#include "test_support/xvfb_display.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace test_support {

XvfbDisplay::XvfbDisplay(const std::string& screen) {
  int fds[2];
  if (pipe(fds) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(fds[1], 3);
    execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", screen.c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  // Xvfb writes its display number once it accepts connections.
  pollfd ready{fds[0], POLLIN, 0};
  std::string text;
  if (pid_ > 0 && poll(&ready, 1, 20000) == 1) {
    char chunk[32];
    const ssize_t n = read(fds[0], chunk, sizeof chunk);
    if (n > 0) text.assign(chunk, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (text.empty()) return;
  display_ = ":" + text;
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
