// The runtime's thread start: now, or on the first start(), once.

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "shell/runtime.hpp"

namespace {

using Start = shell::Runtime::Start;

// `now` starts its three threads at construction. `later`, using on_first_use, has none until
// start(), and work posted before then waits and runs on one of its threads.
TEST(Runtime, ThreadsStartWithTheRuntimeOrWithTheFirstStart) {
  shell::Runtime now(3);
  EXPECT_TRUE(now.started());
  EXPECT_EQ(now.thread_count(), 3u);

  shell::Runtime later(3, Start::on_first_use);
  EXPECT_FALSE(later.started());
  EXPECT_EQ(later.thread_count(), 0u);
  // Work taken before the start waits for it.
  std::promise<bool> ran;
  boost::asio::post(later.executor(), [&] { ran.set_value(later.running_in_this_thread()); });
  // The test's own thread is not one of the runtime's threads.
  EXPECT_FALSE(later.running_in_this_thread());
  ASSERT_TRUE(later.start());
  EXPECT_TRUE(later.started());
  EXPECT_EQ(later.thread_count(), 3u);
  EXPECT_TRUE(ran.get_future().get());
}

// Eight callers are released at once by one shared future. Each start() reports success, yet only
// four threads are made in all.
TEST(Runtime, StartsFromManyThreadsAtOnceMakeItsThreadsOnce) {
  shell::Runtime runtime(4, Start::on_first_use);
  std::promise<void> go;
  std::shared_future<void> gate = go.get_future().share();
  std::vector<std::thread> callers;
  std::vector<char> succeeded(8, 0);
  for (std::size_t i = 0; i < succeeded.size(); ++i)
    callers.emplace_back([&, i] {
      gate.wait();
      succeeded[i] = runtime.start() ? 1 : 0;
    });
  go.set_value();
  for (auto& t : callers) t.join();
  EXPECT_EQ(succeeded, std::vector<char>(8, 1));
  EXPECT_EQ(runtime.thread_count(), 4u);
}

// Joining a never-started runtime shuts it to starting. Shutdown then drops the queued handler
// without running it, releasing its captured pointer, so `watch` expires.
TEST(Runtime, ANeverStartedRuntimeShutsDownDroppingItsQueuedWork) {
  auto runtime = std::make_unique<shell::Runtime>(2, Start::on_first_use);
  auto held = std::make_shared<int>(1);
  std::weak_ptr<int> watch = held;
  boost::asio::post(runtime->executor(), [held = std::move(held)] { ADD_FAILURE() << "queued work ran"; });
  ASSERT_TRUE(runtime->join());
  EXPECT_FALSE(runtime->start()) << "a joined runtime started";
  EXPECT_EQ(runtime->thread_count(), 0u);
  ASSERT_TRUE(runtime->shutdown());
  EXPECT_TRUE(watch.expired());
  runtime.reset();
}

}  // namespace
