#pragma once
// A mutex whose lock is awaited, for state that a coroutine keeps locked across
// a co_await. Waiters are served in arrival order, each resumed on its own executor.
// A waiter whose executor's context is destroyed before the waiter resumes
// passes the lock on, so the waiters behind it are destroyed with that context
// (or resumed on theirs) instead of waiting for good.

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "shell/runtime.hpp"

namespace shell {

class AsyncMutex {
 public:
  class Guard {
   public:
    Guard() = default;
    explicit Guard(AsyncMutex* m) : mutex_(m) {}
    Guard(Guard&& o) noexcept : mutex_(std::exchange(o.mutex_, nullptr)) {}
    Guard& operator=(Guard&& o) noexcept {
      if (this != &o) {
        unlock();
        mutex_ = std::exchange(o.mutex_, nullptr);
      }
      return *this;
    }
    ~Guard() { unlock(); }
    void unlock() {
      if (mutex_) std::exchange(mutex_, nullptr)->unlock();
    }
    bool owns_lock() const { return mutex_ != nullptr; }

   private:
    AsyncMutex* mutex_ = nullptr;
  };

  AsyncMutex() = default;
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  Task<Guard> lock() {
    co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void()>(
        [this](auto handler) {
          std::unique_lock lk(state_);
          if (!locked_) {
            locked_ = true;
            lk.unlock();
            hand_over(std::move(handler));
            return;
          }
          // std::function needs a copyable target; the handler itself is move-only.
          auto shared = std::make_shared<decltype(handler)>(std::move(handler));
          waiters_.emplace_back([this, shared] { hand_over(std::move(*shared)); });
        },
        boost::asio::use_awaitable);
    co_return Guard(this);
  }

  // Locks without waiting when free.
  Guard try_lock() {
    std::lock_guard lk(state_);
    if (locked_) return Guard();
    locked_ = true;
    return Guard(this);
  }

 private:
  // The lock on its way to a waiter. Its executor destroys it without running
  // it only when that executor's context is destroyed; it then passes the lock
  // on, before its handler (which may own this mutex) goes.
  template <class Handler>
  class Turn {
   public:
    Turn(AsyncMutex* mutex, Handler handler) : mutex_(mutex), handler_(std::move(handler)) {}
    Turn(Turn&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)), handler_(std::move(other.handler_)) {}
    Turn& operator=(Turn&&) = delete;
    ~Turn() {
      if (mutex_) mutex_->unlock();
    }
    void operator()() {
      mutex_ = nullptr;
      std::move(handler_)();
    }

   private:
    AsyncMutex* mutex_;
    Handler handler_;
  };

  template <class Handler>
  void hand_over(Handler handler) {
    auto ex = boost::asio::get_associated_executor(handler);
    boost::asio::post(ex, Turn<Handler>(this, std::move(handler)));
  }

  void unlock() {
    std::unique_lock lk(state_);
    if (waiters_.empty()) {
      locked_ = false;
      return;
    }
    auto next = std::move(waiters_.front());
    waiters_.pop_front();
    lk.unlock();
    next();  // ownership passes straight to the next waiter
  }

  std::mutex state_;
  bool locked_ = false;
  std::deque<std::function<void()>> waiters_;
};

// A value behind an AsyncMutex.
template <class T>
class AsyncLocked {
 public:
  AsyncLocked() = default;
  explicit AsyncLocked(T value) : value_(std::move(value)) {}

  class Access {
   public:
    Access(AsyncMutex::Guard g, T* v) : guard_(std::move(g)), value_(v) {}
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

   private:
    AsyncMutex::Guard guard_;
    T* value_;
  };

  Task<Access> lock() {
    auto g = co_await mutex_.lock();
    co_return Access(std::move(g), &value_);
  }

  // Locks without waiting when free; empty when the value is locked.
  std::optional<Access> try_lock() {
    auto g = mutex_.try_lock();
    if (!g.owns_lock()) return std::nullopt;
    return Access(std::move(g), &value_);
  }

 private:
  AsyncMutex mutex_;
  T value_{};
};

}  // namespace shell
