/*
 * Runs a child program with pipes on its standard input and output so a test can feed it lines and
 * read lines back under deadlines, and makes temporary directories that delete themselves. The
 * constructor spawns the child; write_line and close_stdin drive its input, while read_line and
 * read_line_parts consume its output through fill, which appends to buffer_ until a newline
 * arrives, the deadline passes or output ends. buffer_, scanned_ and eof_ are shared by both
 * readers, so a partial line left by one is seen by the other. wait reaps the child once and
 * caches its status, which kill and the destructor check.
 */
#include "test_support/subprocess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <utility>

extern char** environ;

namespace test_support {

Subprocess::Subprocess(std::vector<std::string> argv, std::vector<std::string> env) {
  int in[2], out[2];
  // Both pipes are close-on-exec, so the child keeps only the copies that the file actions place
  // on descriptors 0 and 1, which dup2 creates without that flag.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);

  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);

  // An entry of `env` replaces the inherited one of the same name: getenv
  // would find the inherited one first.
  auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=') + 1); };
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    // The compared name includes the '=', so name_of("PATH=/bin") is "PATH=" and does not match
    // "PATHX=1".
    bool replaced = std::any_of(env.begin(), env.end(), [&](const std::string& o) { return name_of(o) == name_of(*e); });
    if (!replaced) environment.emplace_back(*e);
  }
  for (auto& e : env) environment.push_back(e);
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  // posix_spawn does not search PATH, so argv[0] must name the program by its path.
  int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  stdin_fd_ = in[1];
  stdout_fd_ = out[0];
  // Long output lines pass in fewer, larger reads; a pipe of the default
  // size serves where the system refuses.
  (void)fcntl(stdout_fd_, F_SETPIPE_SZ, 1 << 20);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  // With SIGPIPE ignored for the whole process, a write to an exited child fails with EPIPE, which
  // write_line turns into an exception.
  signal(SIGPIPE, SIG_IGN);
}

Subprocess::~Subprocess() {
  // A child that has not been reaped is killed and reaped here, so no zombie outlives the object.
  if (!status_) {
    kill();
    wait();
  }
  if (stdin_fd_ >= 0) close(stdin_fd_);
  if (stdout_fd_ >= 0) close(stdout_fd_);
}

void Subprocess::write_line(const std::string& line) {
  std::string data = line + "\n";
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(stdin_fd_, p, left);
    // An interrupted write has written nothing and is retried; a short write only advances p.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("child's standard input is closed");
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

void Subprocess::close_stdin() {
  if (stdin_fd_ >= 0) close(std::exchange(stdin_fd_, -1));
}

std::optional<std::string> Subprocess::read_line(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Only what arrived since the last look can hold the line's end.
    if (auto end = buffer_.find('\n', scanned_); end != std::string::npos) {
      // The bytes left after this line have not been searched yet, so the next search starts at 0.
      scanned_ = 0;
      // A long line that ends the buffer is handed over without a copy.
      if (end + 1 == buffer_.size()) {
        std::string line = std::exchange(buffer_, {});
        line.pop_back();
        return line;
      }
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return line;
    }
    // Example: buffer_ "abc" sets scanned_ to 3; fill then appends "d\nxy", the search from 3
    // finds '\n' at 4, and "abcd" is returned with "xy" left.
    scanned_ = buffer_.size();
    // On timeout or end of output, the partial line stays in buffer_ for the next call.
    if (!fill(deadline)) return std::nullopt;
  }
}

// Each view given to part points into buffer_ and is valid only during that call; false means the
// line end was not reached, though some parts may already have been delivered.
bool Subprocess::read_line_parts(std::chrono::milliseconds timeout, const std::function<void(std::string_view)>& part) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Whatever this pass leaves unconsumed is discarded below, so read_line's scan position no
    // longer applies.
    scanned_ = 0;
    if (auto end = buffer_.find('\n'); end != std::string::npos) {
      part(std::string_view(buffer_).substr(0, end));
      buffer_.erase(0, end + 1);
      return true;
    }
    if (!buffer_.empty()) part(buffer_);
    buffer_.clear();
    if (!fill(deadline)) return false;
  }
}

bool Subprocess::fill(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // eof_ is sticky: once the child's output has ended, every later fill fails at once.
    if (eof_) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // left is truncated to whole milliseconds, so less than 1 ms left counts as timed out.
    if (left.count() <= 0) return false;
    pollfd pfd{stdout_fd_, POLLIN, 0};
    int ready = poll(&pfd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    // Straight into the buffer's end, more at once as a line grows.
    const std::size_t had = buffer_.size();
    // Example: an empty buffer reads up to 65536 bytes, one of 200000 bytes reads up to 200000
    // more, and one of 3 MiB reads at most 1 MiB.
    const std::size_t room = std::clamp<std::size_t>(had, 1 << 16, 1 << 20);
    buffer_.resize(had + room);
    ssize_t n = ::read(stdout_fd_, buffer_.data() + had, room);
    buffer_.resize(had + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) eof_ = true;
    return n > 0;
  }
}

int Subprocess::wait() {
  if (status_) return *status_;
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal, such as kill's SIGKILL, is recorded as -1.
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return *status_;
}

void Subprocess::kill() {
  if (!status_ && pid_ > 0) ::kill(pid_, SIGKILL);
}

TempDir::TempDir() {
  // mkdtemp replaces the six X's in place, so the pattern must be a writable array.
  char pattern[] = "/tmp/quillora-test-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;  // a leftover temp dir is not worth failing a test
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace test_support
