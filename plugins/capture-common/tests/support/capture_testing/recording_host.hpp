#pragma once
// A page side of channels that keeps every message, for tests to wait on.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "shell/channel.hpp"
#include "shell/json.hpp"

namespace capture_testing {

class RecordingHost : public shell::ChannelHost {
 public:
  base::Status deliver(std::uint32_t id, std::string json_text) override {
    std::lock_guard lock(mutex_);
    if (dropped_.count(id)) return base::fail("channel " + std::to_string(id) + " is gone");
    texts_[id].push_back(std::move(json_text));
    changed_.notify_all();
    return {};
  }

  void drop(std::uint32_t id) {
    std::lock_guard lock(mutex_);
    dropped_.insert(id);
  }

  std::vector<std::string> texts(std::uint32_t id) const {
    std::lock_guard lock(mutex_);
    auto it = texts_.find(id);
    return it == texts_.end() ? std::vector<std::string>{} : it->second;
  }

  // Waits until channel `id` holds at least `count` messages.
  bool wait_count(std::uint32_t id, std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
      auto it = texts_.find(id);
      return it != texts_.end() && it->second.size() >= count;
    });
  }

  // Waits until channel `id` holds at least `count` messages; their parsed values, or none on time-out.
  std::optional<std::vector<shell::Json>> wait_for(std::uint32_t id, std::size_t count,
                                                   std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [&] {
          auto it = texts_.find(id);
          return it != texts_.end() && it->second.size() >= count;
        }))
      return std::nullopt;
    std::vector<shell::Json> values;
    for (const auto& text : texts_.at(id)) values.push_back(shell::Json::parse(text));
    return values;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::map<std::uint32_t, std::vector<std::string>> texts_;
  std::set<std::uint32_t> dropped_;
};

}  // namespace capture_testing
