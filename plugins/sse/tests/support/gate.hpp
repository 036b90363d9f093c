#pragma once
// A one-shot signal that a server script waits on, bounded so that a failing
// test cannot hang its server.

#include <chrono>
#include <future>

namespace sse_test {

using namespace std::chrono_literals;
inline constexpr auto patience = 10s;

class Gate {
 public:
  void open() { promise_.set_value(); }
  bool wait() const { return future_.wait_for(patience) == std::future_status::ready; }

 private:
  std::promise<void> promise_;
  std::shared_future<void> future_ = promise_.get_future().share();
};

}  // namespace sse_test
