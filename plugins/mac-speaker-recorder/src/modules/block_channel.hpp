/*
 * Sender and Receiver share one State through a shared_ptr, and every field of it is read and
 * written under its mutex. Each live Sender adds itself to `senders` when constructed or copied
 * and removes itself when destroyed; a moved-from Sender holds no state and counts nothing. The
 * single Receiver is move-only and clears `receiver_alive` when destroyed. Each side notifies the
 * condition variable the other side waits on after changing what that side waits for, and make is
 * the only way to get a connected pair.
 */
#pragma once
// A bounded channel between plain threads: sends wait while it is full and fail
// once the receiver is gone; the receiver waits with a time-out and learns when
// every sender is gone.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace mac_speaker_recorder::modules {

template <class T>
class BlockChannel {
  struct State {
    std::mutex mutex;
    std::condition_variable not_empty;
    std::condition_variable not_full;
    std::deque<T> queue;
    std::size_t capacity = 0;
    std::size_t senders = 0;
    bool receiver_alive = true;
  };

 public:
  class Sender {
   public:
    explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) { attach(); }
    Sender(const Sender& o) : state_(o.state_) { attach(); }
    Sender(Sender&& o) noexcept : state_(std::move(o.state_)) {}
    // Copy-and-swap: the by-value parameter takes this sender's old state and drops its count when
    // it goes out of scope.
    Sender& operator=(Sender o) noexcept {
      std::swap(state_, o.state_);
      return *this;
    }
    ~Sender() {
      if (!state_) return;
      {
        std::lock_guard lock(state_->mutex);
        --state_->senders;
      }
      // Wakes a waiting receiver so it can see that the last sender is gone.
      state_->not_empty.notify_all();
    }

    // False when the receiver is gone; `value` is then dropped.
    bool send(T value) const {
      std::unique_lock lock(state_->mutex);
      // With capacity 0 the size test never passes, so such a send waits until the receiver is
      // gone.
      state_->not_full.wait(lock, [&] { return !state_->receiver_alive || state_->queue.size() < state_->capacity; });
      if (!state_->receiver_alive) return false;
      state_->queue.push_back(std::move(value));
      lock.unlock();
      state_->not_empty.notify_one();
      return true;
    }

   private:
    void attach() {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
    std::shared_ptr<State> state_;
  };

  class Receiver {
   public:
    enum class Status { received, timeout, disconnected };

    explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) noexcept = default;
    ~Receiver() {
      if (!state_) return;
      {
        std::lock_guard lock(state_->mutex);
        state_->receiver_alive = false;
        // Queued values are dropped and blocked senders are woken; their sends then return false.
        state_->queue.clear();
      }
      state_->not_full.notify_all();
    }

    // A waiting value is taken at once; otherwise waits up to `timeout`.
    Status recv_timeout(std::chrono::milliseconds timeout, T& out) {
      std::unique_lock lock(state_->mutex);
      // Queued values are still handed out after every sender is gone; disconnected is reported
      // only once the queue is empty.
      state_->not_empty.wait_for(lock, timeout, [&] { return !state_->queue.empty() || state_->senders == 0; });
      if (!state_->queue.empty()) {
        out = std::move(state_->queue.front());
        state_->queue.pop_front();
        lock.unlock();
        state_->not_full.notify_one();
        return Status::received;
      }
      return state_->senders == 0 ? Status::disconnected : Status::timeout;
    }

   private:
    std::shared_ptr<State> state_;
  };

  static std::pair<Sender, Receiver> make(std::size_t capacity) {
    auto state = std::make_shared<State>();
    state->capacity = capacity;
    return {Sender(state), Receiver(state)};
  }
};

}  // namespace mac_speaker_recorder::modules
