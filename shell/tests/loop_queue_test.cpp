#include "shell/loop_queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// A loop driven by the test: wake-ups are counted, runs are the test's.
struct ManualLoop {
  std::atomic<int> wakes{0};
  shell::LoopQueue queue{[this] { ++wakes; }};
};

TEST(LoopQueue, RunsStepsInPostingOrderAndNeverInsidePost) {
  ManualLoop loop;
  std::vector<std::string> ran;
  loop.queue.post([&] { ran.push_back("a"); });
  loop.queue.post([&] {
    ran.push_back("b");
    // Posted from the loop's own thread while it runs: it waits for the next run.
    loop.queue.post([&] { ran.push_back("d"); });
    ran.push_back("b done");
  });
  loop.queue.post([&] { ran.push_back("c"); });
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(loop.wakes, 1) << "one wake-up serves the steps queued before the run";

  loop.queue.run();
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "b done", "c"}));
  EXPECT_EQ(loop.wakes, 2) << "the step posted during the run asked for another";
  loop.queue.run();
  EXPECT_EQ(ran.back(), "d");
  loop.queue.run();
  EXPECT_EQ(ran.size(), 5u);
}

TEST(LoopQueue, KeepsEachThreadsOrderUnderConcurrentPosts) {
  ManualLoop loop;
  constexpr int threads = 4, steps = 2000;
  std::map<int, std::vector<int>> ran;  // only the loop's thread touches it
  std::atomic<bool> posting{true};
  std::vector<std::thread> posters;
  for (int t = 0; t < threads; ++t)
    posters.emplace_back([&, t] {
      for (int n = 0; n < steps; ++n) loop.queue.post([&, t, n] { ran[t].push_back(n); });
    });
  std::thread runner([&] {
    while (posting) loop.queue.run();
    loop.queue.run();
  });
  for (auto& poster : posters) poster.join();
  posting = false;
  runner.join();
  for (int t = 0; t < threads; ++t) {
    ASSERT_EQ(ran[t].size(), std::size_t{steps}) << "thread " << t;
    for (int n = 0; n < steps; ++n) ASSERT_EQ(ran[t][n], n) << "thread " << t;
  }
}

}  // namespace
