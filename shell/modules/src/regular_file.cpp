/*
 * Reads a named file whole, but only if it is a regular file within a byte limit. The file is
 * opened non-blocking, fstat on the open descriptor decides kind and size, and the read loop then
 * goes to end of file. FileDescriptor closes the descriptor on every return.
 */
#include "regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

namespace shell::modules {

namespace {

// Owns one descriptor and closes it on destruction when non-negative; copying is deleted so the
// close happens once.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::string too_large(std::uint64_t max_bytes) { return "larger than " + std::to_string(max_bytes) + " bytes"; }

}  // namespace

base::Result<std::string> read_regular_file(const std::string& path, std::uint64_t max_bytes) {
  // Non-blocking, so that opening a FIFO does not wait for a writer.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) return base::fail(std::string(std::strerror(errno)));
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return base::fail(std::string(std::strerror(errno)));
  if (!S_ISREG(status.st_mode)) return base::fail("not a regular file");
  // Rejects by the size fstat reports, before allocating.
  if (static_cast<std::uint64_t>(status.st_size) > max_bytes) return base::fail(too_large(max_bytes));

  std::string content(static_cast<std::size_t>(status.st_size), '\0');
  std::size_t filled = 0;
  // The file may grow or shrink while it is read: read to its end, within the limit.
  for (;;) {
    if (filled == content.size()) {
      // The buffer grows in 64 KiB steps up to max_bytes + 1; filling that last byte proves the
      // file grew past the limit.
      if (content.size() >= max_bytes + 1) return base::fail(too_large(max_bytes));
      content.resize(std::min<std::uint64_t>(max_bytes + 1, content.size() + 65536));
    }
    ssize_t got = ::read(file.get(), content.data() + filled, content.size() - filled);
    // A read interrupted by a signal is retried.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return base::fail(std::string(std::strerror(errno)));
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  // Catches growth that ended exactly at the max_bytes + 1 buffer.
  if (filled > max_bytes) return base::fail(too_large(max_bytes));
  content.resize(filled);
  return content;
}

}  // namespace shell::modules
