#include "shell/async_mutex.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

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

// Counts its destructions: one lives in each task's frame.
struct FrameWitness {
  std::atomic<int>* destroyed;
  ~FrameWitness() { destroyed->fetch_add(1); }
};

// A runtime shut down while tasks wait for a lock that one of its tasks
// holds: the holder's frame and every waiter's are destroyed, no waiter gets
// the lock, and the mutex, which the frames share, is freed with them.
TEST(AsyncMutex, WaitersQueuedOnARuntimeThatShutsDownAreDestroyedWithoutRunning) {
  static constexpr int waiters = 12;
  auto runtime = std::make_unique<shell::Runtime>(3);
  auto mutex = std::make_shared<shell::AsyncMutex>();
  std::weak_ptr<shell::AsyncMutex> watch = mutex;
  std::atomic<int> destroyed{0};
  std::atomic<int> queued{0};
  std::atomic<int> ran{0};

  auto hold = [](std::shared_ptr<shell::AsyncMutex> m, std::atomic<int>& gone,
                 std::promise<void>& held) -> shell::Task<> {
    FrameWitness witness{&gone};
    auto guard = co_await m->lock();
    held.set_value();
    boost::asio::steady_timer forever(co_await boost::asio::this_coro::executor, std::chrono::hours(24));
    co_await forever.async_wait(boost::asio::use_awaitable);
  };
  auto wait = [](std::shared_ptr<shell::AsyncMutex> m, std::atomic<int>& gone, std::atomic<int>& arrived,
                 std::atomic<int>& entered) -> shell::Task<> {
    FrameWitness witness{&gone};
    arrived.fetch_add(1);
    auto guard = co_await m->lock();
    entered.fetch_add(1);
  };

  std::promise<void> held;
  shell::spawn(runtime->executor(), hold(mutex, destroyed, held), "hold");
  held.get_future().wait();
  for (int i = 0; i < waiters; ++i)
    shell::spawn(runtime->executor(), wait(mutex, destroyed, queued, ran), "wait");
  mutex.reset();
  // A waiter that has arrived is queued once its thread is back in the run
  // loop, which the shut-down waits for.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (queued.load() < waiters && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_EQ(queued.load(), waiters);

  ASSERT_TRUE(runtime->shutdown());
  EXPECT_EQ(ran.load(), 0);
  EXPECT_EQ(destroyed.load(), waiters + 1);
  EXPECT_TRUE(watch.expired());
  runtime.reset();
  EXPECT_EQ(ran.load(), 0);
}

// A lock handed to a task whose runtime shuts down before the task resumes
// is released: the mutex, shared with another runtime, stays usable.
TEST(AsyncMutex, ALockHandedToATaskThatNeverResumesIsReleased) {
  struct Case {
    const char* name;
    bool held_first;  // the lock is passed on by an unlock rather than taken free
  } cases[] = {{"taken free", false}, {"passed on", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    shell::AsyncMutex mutex;
    shell::Runtime idle(1, shell::Runtime::Start::on_first_use);
    std::atomic<int> destroyed{0};
    std::atomic<int> entered{0};
    auto take = [](shell::AsyncMutex& m, std::atomic<int>& gone, std::atomic<int>& in) -> shell::Task<> {
      FrameWitness witness{&gone};
      auto guard = co_await m.lock();
      in.fetch_add(1);
    };
    auto first = c.held_first ? mutex.try_lock() : shell::AsyncMutex::Guard();
    shell::spawn(idle.executor(), take(mutex, destroyed, entered), "take");
    // Runs the task on this thread up to its wait for the lock.
    idle.context().run_one();
    first.unlock();
    EXPECT_FALSE(mutex.try_lock().owns_lock()) << "the lock was not handed to the task";
    ASSERT_TRUE(idle.shutdown());
    EXPECT_EQ(entered.load(), 0);
    EXPECT_EQ(destroyed.load(), 1);
    EXPECT_TRUE(mutex.try_lock().owns_lock());
  }
}

}  // namespace
