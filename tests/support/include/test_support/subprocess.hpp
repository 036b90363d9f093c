#pragma once
// A child process with its standard input and output on pipes; standard error
// is inherited, so the child's diagnostics show in the test's log.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

class Subprocess {
 public:
  // argv[0] is the program's path. `env` entries ("NAME=value") are added to
  // the test's own environment, each replacing a variable of the same name.
  explicit Subprocess(std::vector<std::string> argv, std::vector<std::string> env = {});
  ~Subprocess();
  Subprocess(const Subprocess&) = delete;
  Subprocess& operator=(const Subprocess&) = delete;

  void write_line(const std::string& line);
  void close_stdin();
  // The next line of standard output, without its line end; none on time-out or end of output.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout);
  // The next line handed to `part` piece by piece as it arrives, for lines
  // too long to hold; false on time-out or end of output before its end.
  bool read_line_parts(std::chrono::milliseconds timeout, const std::function<void(std::string_view)>& part);
  // Waits for the child to end and returns its exit status (-1 for a signal).
  int wait();
  void kill();
  int pid() const { return pid_; }

 private:
  // Reads what is there into buffer_, waiting until `deadline`; false on time-out or end of output.
  bool fill(std::chrono::steady_clock::time_point deadline);

  int pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  std::string buffer_;
  std::size_t scanned_ = 0;  // bytes of buffer_ known to hold no line end
  bool eof_ = false;
  std::optional<int> status_;
};

// A fresh private directory under /tmp, removed with everything in it when destroyed.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace test_support
