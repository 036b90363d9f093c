#pragma once
// Bytes counted against a limit: shares take them, and each share gives its
// bytes back when it goes, on whatever thread lets it go.

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

#include "base/result.hpp"

namespace shell::modules {

class ByteBudget : public std::enable_shared_from_this<ByteBudget> {
 public:
  class Share {
   public:
    Share() = default;
    Share(Share&& other) noexcept
        : budget_(std::move(other.budget_)), bytes_(std::exchange(other.bytes_, 0)) {}
    Share& operator=(Share&& other) noexcept {
      if (this != &other) {
        give_back();
        budget_ = std::move(other.budget_);
        bytes_ = std::exchange(other.bytes_, 0);
      }
      return *this;
    }
    ~Share() { give_back(); }
    std::uint64_t bytes() const { return bytes_; }
    void give_back() {
      if (budget_) std::exchange(budget_, nullptr)->held_.fetch_sub(std::exchange(bytes_, 0));
    }

   private:
    friend class ByteBudget;
    Share(std::shared_ptr<ByteBudget> budget, std::uint64_t bytes) : budget_(std::move(budget)), bytes_(bytes) {}
    std::shared_ptr<ByteBudget> budget_;
    std::uint64_t bytes_ = 0;
  };

  // A share of `bytes` when they fit within `limit` beside what the shares
  // alive hold; otherwise the refusal carries what they hold.
  base::Result<Share, std::uint64_t> take(std::uint64_t bytes, std::uint64_t limit) {
    const std::uint64_t before = held_.fetch_add(bytes);
    if (before + bytes > limit || before + bytes < before) {
      held_.fetch_sub(bytes);
      return base::fail(before);
    }
    return Share(shared_from_this(), bytes);
  }

 private:
  std::atomic<std::uint64_t> held_{0};
};

}  // namespace shell::modules
