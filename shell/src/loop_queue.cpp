#include "shell/loop_queue.hpp"

#include <utility>

namespace shell {

void LoopQueue::post(std::function<void()> step) {
  bool wake = false;
  {
    std::lock_guard guard(lock_);
    steps_.push_back(std::move(step));
    wake = !std::exchange(woken_, true);
  }
  // Outside the lock: a loop may run the queue before wake returns.
  if (wake) wake_();
}

void LoopQueue::run() {
  std::deque<std::function<void()>> due;
  {
    std::lock_guard guard(lock_);
    due.swap(steps_);
    woken_ = false;
  }
  for (auto& step : due) step();
}

}  // namespace shell
