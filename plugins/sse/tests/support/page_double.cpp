/*
 * Test doubles for the page side. PageChannels stores every delivered message per channel id with
 * a read cursor and refuses deliveries after drop() or close(). It also runs the release callbacks
 * handed to on_close() once the document closes. CapturedLines swaps a file descriptor for a pipe,
 * echoes what is written to the original, and splits the output into lines that a test can wait
 * on.
 */
#include "page_double.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace sse_test {

base::Status PageChannels::deliver(std::uint32_t id, std::string json_text) {
  std::lock_guard guard(lock_);
  if (closed_ || dropped_.count(id)) return base::fail("channel " + std::to_string(id) + " is closed");
  messages_[id].push_back(std::move(json_text));
  arrived_.notify_all();
  return {};
}

// taken_ is a cursor for each channel. The wait ends once a message exists past the cursor, and
// the cursor then advances, so next() returns each message only once.
std::optional<std::string> PageChannels::next(std::uint32_t id, std::chrono::milliseconds timeout) {
  std::unique_lock guard(lock_);
  auto& taken = taken_[id];
  if (!arrived_.wait_for(guard, timeout, [&] { return messages_[id].size() > taken; })) return std::nullopt;
  return messages_[id][taken++];
}

// Returns everything past the cursor and moves the cursor to the end, so a later next() waits only
// for newer messages.
std::vector<std::string> PageChannels::pending(std::uint32_t id) {
  std::lock_guard guard(lock_);
  auto& all = messages_[id];
  auto& taken = taken_[id];
  std::vector<std::string> rest(all.begin() + static_cast<std::ptrdiff_t>(taken), all.end());
  taken = all.size();
  return rest;
}

void PageChannels::drop(std::uint32_t id) {
  std::lock_guard guard(lock_);
  dropped_.insert(id);
}

// Before close the release is kept for close() to run; after close it runs at once, outside the
// lock.
void PageChannels::on_close(std::function<void()> release) {
  {
    std::lock_guard guard(lock_);
    if (!closed_) return releases_.push_back(std::move(release));
  }
  release();
}

bool PageChannels::closed() const {
  std::lock_guard guard(lock_);
  return closed_;
}

// The releases are moved out under the lock and run after the lock is released, so a release may
// call back into these channels without deadlock.
void PageChannels::close() {
  std::vector<std::function<void()>> releases;
  {
    std::lock_guard guard(lock_);
    closed_ = true;
    releases.swap(releases_);
  }
  for (auto& release : releases) release();
}

std::size_t PageChannels::releases_held() const {
  std::lock_guard guard(lock_);
  return releases_.size();
}

// If pipe() fails the constructor returns with saved_ still -1: the descriptor is left alone and
// the destructor does nothing. Flushing stdio first sends any output already buffered to the
// original target before the swap.
CapturedLines::CapturedLines(int fd) : fd_(fd) {
  int ends[2];
  if (::pipe(ends) != 0) return;
  std::fflush(nullptr);
  saved_ = ::dup(fd_);
  ::dup2(ends[1], fd_);
  ::close(ends[1]);
  read_end_ = ends[0];
  reader_ = std::thread([this] {
    std::string partial;
    char buffer[4096];
    for (;;) {
      auto n = ::read(read_end_, buffer, sizeof buffer);
      if (n <= 0) break;
      // Echo to the real descriptor, so that test failures printed meanwhile stay visible.
      if (::write(saved_, buffer, static_cast<std::size_t>(n)) < 0) {
      }
      // Only complete lines are recorded; a tail without a newline stays in partial and is lost
      // when the reader ends.
      partial.append(buffer, static_cast<std::size_t>(n));
      std::size_t end;
      std::lock_guard guard(lock_);
      while ((end = partial.find('\n')) != std::string::npos) {
        lines_.push_back(partial.substr(0, end));
        partial.erase(0, end + 1);
      }
      changed_.notify_all();
    }
  });
}

CapturedLines::~CapturedLines() {
  if (saved_ < 0) return;
  std::fflush(nullptr);
  ::dup2(saved_, fd_);  // closes the pipe's last write end, which ends the reader
  // The reader echoes to `saved_` until it ends.
  reader_.join();
  ::close(saved_);
  ::close(read_end_);
}

// Counts every captured line equal to `line`, so matching output from earlier counts toward
// `times`.
bool CapturedLines::wait_for(const std::string& line, std::size_t times, std::chrono::milliseconds timeout) {
  std::unique_lock guard(lock_);
  return changed_.wait_for(guard, timeout, [&] {
    return static_cast<std::size_t>(std::count(lines_.begin(), lines_.end(), line)) >= times;
  });
}

std::size_t CapturedLines::count(const std::string& line) {
  std::lock_guard guard(lock_);
  return static_cast<std::size_t>(std::count(lines_.begin(), lines_.end(), line));
}

}  // namespace sse_test
