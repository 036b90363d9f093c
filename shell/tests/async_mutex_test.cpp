#include "shell/async_mutex.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <future>

namespace {

// Many tasks on several threads increment a counter with a suspension point
// inside the critical section; any overlap would show as a lost update.
TEST(AsyncMutex, ExcludesAcrossAwaitsOnAMultiThreadedRuntime) {
  shell::Runtime runtime(4);
  shell::AsyncLocked<int> counter(0);
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> done{0};
  std::promise<void> all_done;
  static constexpr int tasks = 200;

  // Coroutine lambdas take what they use as parameters: captures would live in
  // the closure, which is gone once the coroutine first suspends.
  auto increment = [](shell::AsyncLocked<int>& shared, std::atomic<int>& in_section, std::atomic<int>& overlapped,
                      std::atomic<int>& finished, std::promise<void>& finished_all) -> shell::Task<> {
    auto value = co_await shared.lock();
    if (in_section.fetch_add(1) != 0) overlapped.fetch_add(1);
    int seen = *value;
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
    timer.expires_after(std::chrono::microseconds(50));
    co_await timer.async_wait(boost::asio::use_awaitable);
    *value = seen + 1;
    in_section.fetch_sub(1);
    if (finished.fetch_add(1) + 1 == tasks) finished_all.set_value();
  };
  for (int i = 0; i < tasks; ++i)
    shell::spawn(runtime.executor(), increment(counter, inside, overlaps, done, all_done), "increment");
  all_done.get_future().wait();
  EXPECT_EQ(overlaps.load(), 0);

  std::promise<int> final_value;
  auto read = [](shell::AsyncLocked<int>& shared, std::promise<int>& out) -> shell::Task<> {
    out.set_value(*co_await shared.lock());
  };
  shell::spawn(runtime.executor(), read(counter, final_value), "read");
  EXPECT_EQ(final_value.get_future().get(), tasks);
}

TEST(AsyncMutex, TryLockFailsWhileHeld) {
  shell::AsyncMutex mutex;
  auto held = mutex.try_lock();
  ASSERT_TRUE(held.owns_lock());
  EXPECT_FALSE(mutex.try_lock().owns_lock());
  held.unlock();
  EXPECT_TRUE(mutex.try_lock().owns_lock());
}

TEST(AsyncLocked, TryLockGivesTheValueOnlyWhileFree) {
  shell::AsyncLocked<int> value(5);
  auto first = value.try_lock();
  ASSERT_TRUE(first);
  **first = 6;
  EXPECT_FALSE(value.try_lock());
  first.reset();
  auto again = value.try_lock();
  ASSERT_TRUE(again);
  EXPECT_EQ(**again, 6);
}

}  // namespace
