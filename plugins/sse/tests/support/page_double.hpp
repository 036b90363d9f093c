#pragma once
// The page side of the plug-in in tests: channels that record every message,
// and a capture of the process's standard output or error as lines.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "shell/channel.hpp"
#include "support/gate.hpp"

namespace sse_test {

class PageChannels final : public shell::ChannelHost {
 public:
  base::Status deliver(std::uint32_t id, std::string json_text) override;

  // The next message on channel `id` as sent, or nothing after `timeout`.
  std::optional<std::string> next(std::uint32_t id, std::chrono::milliseconds timeout = patience);
  // Every message on `id` not yet taken by next().
  std::vector<std::string> pending(std::uint32_t id);
  // From now on the page side of `id` refuses messages.
  void drop(std::uint32_t id);

  void on_close(std::function<void()> release) override;
  bool closed() const override;
  // The document goes: every channel refuses messages and the releases run.
  void close();
  // Releases handed to on_close() that wait for the document to go.
  std::size_t releases_held() const;

 private:
  bool closed_ = false;
  std::vector<std::function<void()>> releases_;
  mutable std::mutex lock_;
  std::condition_variable arrived_;
  std::map<std::uint32_t, std::vector<std::string>> messages_;
  std::map<std::uint32_t, std::size_t> taken_;
  std::set<std::uint32_t> dropped_;
};

// Redirects file descriptor 1 or 2 into a pipe for the object's lifetime.
class CapturedLines {
 public:
  explicit CapturedLines(int fd);
  ~CapturedLines();
  CapturedLines(const CapturedLines&) = delete;
  CapturedLines& operator=(const CapturedLines&) = delete;

  // Waits until `line` has been written `times` times in all.
  bool wait_for(const std::string& line, std::size_t times = 1, std::chrono::milliseconds timeout = patience);
  std::size_t count(const std::string& line);

 private:
  int fd_;
  int saved_ = -1;
  int read_end_ = -1;
  std::thread reader_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

}  // namespace sse_test
