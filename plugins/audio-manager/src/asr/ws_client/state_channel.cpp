/*
 * Implements a channel of WsState values shared through one StateQueue by any number of senders
 * and receivers, each counted while alive. send hands a state straight to the oldest waiting
 * asynchronous receiver, or otherwise queues it and wakes one blocked thread. States are only
 * queued when no asynchronous waiter exists, so a non-empty waiter list always means an empty
 * queue. When the last sender goes, pending asynchronous receivers get nullopt and blocked ones
 * wake. Receivers drain any queued states before they see the end. When the last receiver goes,
 * queued states are dropped and later sends do nothing.
 */
#include "audio_manager/asr/state_channel.hpp"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace audio_manager::asr {

namespace detail {

struct StateQueue {
  std::mutex lock;
  std::condition_variable changed;
  std::deque<WsState> states;
  // A count of live senders. Zero means the channel has ended for every receiver once the queue is
  // empty.
  std::size_t senders = 0;
  std::size_t receivers = 0;
  // Asynchronous receivers waiting for a state, served in arrival order.
  std::deque<std::function<void(std::optional<WsState>)>> waiters;
};

}  // namespace detail

WsStateSender::WsStateSender(std::shared_ptr<detail::StateQueue> queue) : queue_(std::move(queue)) {
  std::lock_guard lock(queue_->lock);
  ++queue_->senders;
}

// A copy counts as a separate sender.
WsStateSender::WsStateSender(const WsStateSender& other) : WsStateSender(other.queue_) {}

WsStateSender::~WsStateSender() {
  if (!queue_) return;  // moved from
  std::deque<std::function<void(std::optional<WsState>)>> ended;
  {
    std::lock_guard lock(queue_->lock);
    // Only the destruction of the last sender ends the channel.
    if (--queue_->senders != 0) return;
    // The waiters are moved out under the lock and called after it is released, so none of them
    // runs while the lock is held.
    ended.swap(queue_->waiters);
  }
  queue_->changed.notify_all();
  // nullopt tells each waiting receiver that no more states will come.
  for (auto& waiter : ended) waiter(std::nullopt);
}

void WsStateSender::send(WsState state) const {
  std::function<void(std::optional<WsState>)> waiter;
  {
    std::lock_guard lock(queue_->lock);
    // With no receivers left, the state is discarded.
    if (queue_->receivers == 0) return;
    if (queue_->waiters.empty()) {
      queue_->states.push_back(std::move(state));
    } else {
      waiter = std::move(queue_->waiters.front());
      queue_->waiters.pop_front();
    }
  }
  // A waiter only posts its handler, so the receiving coroutine resumes on its own executor, not
  // on the sender's thread.
  if (waiter)
    waiter(std::move(state));
  else
    queue_->changed.notify_one();
}

WsStateReceiver::WsStateReceiver(std::shared_ptr<detail::StateQueue> queue) : queue_(std::move(queue)) {
  std::lock_guard lock(queue_->lock);
  ++queue_->receivers;
}

WsStateReceiver::WsStateReceiver(const WsStateReceiver& other) : WsStateReceiver(other.queue_) {}

WsStateReceiver::~WsStateReceiver() {
  if (!queue_) return;
  std::lock_guard lock(queue_->lock);
  // Nobody can read the queue any more, so the states waiting in it are dropped.
  if (--queue_->receivers == 0) queue_->states.clear();
}

shell::Task<std::optional<WsState>> WsStateReceiver::recv() const {
  // The frame keeps the queue alive and the initiation captures a plain
  // pointer: a shared_ptr captured there was released twice under g++ 12.
  auto keep = queue_;
  auto* queue = keep.get();
  auto received =
      co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void(std::optional<WsState>)>(
          [queue](auto handler) {
            std::unique_lock lock(queue->lock);
            // The receiver can finish at once when a state is waiting, or with nullopt when no
            // sender is left.
            if (!queue->states.empty() || queue->senders == 0) {
              std::optional<WsState> state;
              if (!queue->states.empty()) {
                state = std::move(queue->states.front());
                queue->states.pop_front();
              }
              // The lock is released before posting. Posting instead of calling the handler keeps
              // the coroutine from resuming inside its own initiation.
              lock.unlock();
              auto executor = boost::asio::get_associated_executor(handler);
              boost::asio::post(executor, [handler = std::move(handler), state = std::move(state)]() mutable {
                std::move(handler)(std::move(state));
              });
              return;
            }
            // std::function needs a copyable target; the handler itself is move-only.
            auto shared = std::make_shared<decltype(handler)>(std::move(handler));
            // The waiter runs later on the sender's thread and posts the handler to the handler's
            // own executor.
            queue->waiters.emplace_back([shared](std::optional<WsState> state) {
              auto executor = boost::asio::get_associated_executor(*shared);
              boost::asio::post(
                  executor, [shared, state = std::move(state)]() mutable { std::move (*shared)(std::move(state)); });
            });
          },
          boost::asio::use_awaitable);
  co_return received;
}

std::optional<WsState> WsStateReceiver::recv_blocking() const {
  std::unique_lock lock(queue_->lock);
  // Waits until a state arrives or the last sender is gone. Queued states are still returned after
  // the senders have gone.
  queue_->changed.wait(lock, [&] { return !queue_->states.empty() || queue_->senders == 0; });
  if (queue_->states.empty()) return std::nullopt;
  auto state = std::move(queue_->states.front());
  queue_->states.pop_front();
  return state;
}

WsStateReceiver::Outcome WsStateReceiver::recv_for(std::chrono::milliseconds timeout, WsState& state) const {
  std::unique_lock lock(queue_->lock);
  // wait_for returns false only when the condition is still false at the deadline. A state that
  // arrives just in time is still received.
  if (!queue_->changed.wait_for(lock, timeout, [&] { return !queue_->states.empty() || queue_->senders == 0; }))
    return Outcome::timed_out;
  // The channel reports ended only when no sender remains and the queue has been drained.
  if (queue_->states.empty()) return Outcome::ended;
  state = std::move(queue_->states.front());
  queue_->states.pop_front();
  return Outcome::received;
}

// Both ends share a new queue; the sender and the receiver are each counted once.
std::pair<WsStateSender, WsStateReceiver> make_state_channel() {
  auto queue = std::make_shared<detail::StateQueue>();
  return {WsStateSender(queue), WsStateReceiver(queue)};
}

}  // namespace audio_manager::asr
