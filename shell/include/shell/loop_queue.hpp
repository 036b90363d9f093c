#pragma once
// The one route from any thread back to the event loop: answers, channel
// messages and deferred window steps are posted here and run on the loop's
// thread in the order they were posted.

#include <deque>
#include <functional>
#include <mutex>

namespace shell {

class LoopScheduler {
 public:
  virtual ~LoopScheduler() = default;
  // Queues `step` behind every step posted before it. It never runs inside
  // post, not even when post is called on the loop's own thread.
  virtual void post(std::function<void()> step) = 0;
};

// A queue of steps that one loop drains. `wake` asks the loop to call run()
// once, soon; it is called from the posting thread whenever the queue had no
// run pending, so a loop needs only one wake-up per batch of steps.
class LoopQueue final : public LoopScheduler {
 public:
  explicit LoopQueue(std::function<void()> wake) : wake_(std::move(wake)) {}

  void post(std::function<void()> step) override;
  // On the loop's thread: runs the steps posted so far, in order. Steps they
  // post wait for the next run.
  void run();

 private:
  std::function<void()> wake_;
  std::mutex lock_;
  std::deque<std::function<void()>> steps_;
  bool woken_ = false;
};

}  // namespace shell
