/*
 * Tests the two-channel select: under racing producers it must lose or reorder nothing, and when
 * both channels hold items the seed passed last must vary which is tried first. A closed or absent
 * channel must be reported once, and an item sent during a wait must still be delivered. Each
 * consumer coroutine runs on a shell::Runtime through run_on.
 */
#include "capture_common/listen_select.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <algorithm>
#include <future>
#include <thread>
#include <vector>

#include "capture_common/channels.hpp"
#include "capture_testing/run.hpp"
#include "shell/runtime.hpp"

namespace {

using capture_common::AsyncChannel;
using IntChannel = AsyncChannel<int>;
using Select = capture_common::ListenSelectFor<IntChannel, IntChannel>;
using namespace std::chrono_literals;

using capture_testing::run_on;

// Two producers send as fast as the bounded channels allow while the consumer
// selects; a select that dropped the item of a losing receive would come up short.
TEST(ListenSelect, LosesNoItemWhileBothChannelsRace) {
  shell::Runtime runtime(4);
  auto a = std::make_shared<IntChannel>(runtime.executor(), 100);
  auto b = std::make_shared<IntChannel>(runtime.executor(), 100);
  constexpr int per_channel = 20000;

  // Each send waits for its completion before the next, so every channel carries 0 to 19999 in
  // order and producers block whenever the 100-slot buffer is full.
  auto produce = [](std::shared_ptr<IntChannel> channel) {
    for (int i = 0; i < per_channel; ++i) {
      std::promise<void> sent;
      channel->async_send(boost::system::error_code{}, i, [&](boost::system::error_code) { sent.set_value(); });
      sent.get_future().wait();
    }
  };
  std::thread pa(produce, a), pb(produce, b);

  auto consume = [](std::shared_ptr<IntChannel> ca, std::shared_ptr<IntChannel> cb) -> shell::Task<std::vector<int>> {
    auto executor = co_await boost::asio::this_coro::executor;
    Select select(executor, ca, cb, 7);
    // Holds the next value expected from each channel; an empty item or any other value counts as
    // lost or reordered.
    std::vector<int> next{0, 0};
    int out_of_order = 0;
    for (int got = 0; got < 2 * per_channel; ++got) {
      auto r = co_await select.next();
      const auto which = r.index();
      const auto& item = which == 0 ? std::get<0>(r) : std::get<1>(r);
      if (!item || *item != next[which]) ++out_of_order;
      ++next[which];
    }
    co_return std::vector<int>{next[0], next[1], out_of_order};
  };
  auto result = run_on(runtime, consume(a, b));
  pa.join();
  pb.join();
  EXPECT_EQ(result[0], per_channel);
  EXPECT_EQ(result[1], per_channel);
  EXPECT_EQ(result[2], 0) << "items lost or reordered";
}

TEST(ListenSelect, TriesTheChannelsInRandomOrderWhenBothHoldItems) {
  shell::Runtime runtime(1);
  auto a = std::make_shared<IntChannel>(runtime.executor(), 100);
  auto b = std::make_shared<IntChannel>(runtime.executor(), 100);
  auto count_first = [](std::shared_ptr<IntChannel> ca, std::shared_ptr<IntChannel> cb) -> shell::Task<std::vector<int>> {
    std::vector<int> wins{0, 0};
    // A fresh select with a new seed each round; across 200 seeds each channel must come first
    // more than 50 times.
    for (std::uint64_t seed = 0; seed < 200; ++seed) {
      ca->try_send(boost::system::error_code{}, 1);
      cb->try_send(boost::system::error_code{}, 2);
      auto executor = co_await boost::asio::this_coro::executor;
    Select select(executor, ca, cb, seed);
      auto first = co_await select.next();
      ++wins[first.index()];
      auto second = co_await select.next();
      // The loser's item is the next one out.
      if (second.index() == first.index()) co_return std::vector<int>{-1, -1};
    }
    co_return wins;
  };
  auto wins = run_on(runtime, count_first(a, b));
  EXPECT_GT(wins[0], 50);
  EXPECT_GT(wins[1], 50);
}

TEST(ListenSelect, AClosedOrAbsentChannelIsReportedOnceAndTheOtherGoesOn) {
  shell::Runtime runtime(2);
  auto a = std::make_shared<IntChannel>(runtime.executor(), 100);
  auto b = std::make_shared<IntChannel>(runtime.executor(), 100);
  // Closed before the select exists; the first next reports it as an empty item at index 1,
  // recorded as -1.
  b->close();
  auto run = [](std::shared_ptr<IntChannel> ca, std::shared_ptr<IntChannel> cb) -> shell::Task<std::vector<int>> {
    auto executor = co_await boost::asio::this_coro::executor;
    Select select(executor, ca, cb, 1);
    std::vector<int> seen;
    for (int i = 0; i < 4; ++i) {
      if (i == 1) ca->try_send(boost::system::error_code{}, 10);
      if (i == 2) ca->try_send(boost::system::error_code{}, 11);
      auto r = co_await select.next();
      if (r.index() == 1) seen.push_back(std::get<1>(r) ? -2 : -1);
      else seen.push_back(std::get<0>(r) ? *std::get<0>(r) : -3);
      // Sent only after 11 was received, so 12 must still arrive; a second report of the closed
      // channel would put -1 or -2 in its place.
      if (i == 2) ca->try_send(boost::system::error_code{}, 12);
    }
    co_return seen;
  };
  EXPECT_EQ(run_on(runtime, run(a, b)), (std::vector<int>{-1, 10, 11, 12}));

  auto absent = [](std::shared_ptr<IntChannel> channel) -> shell::Task<std::vector<int>> {
    auto executor = co_await boost::asio::this_coro::executor;
    // A null first channel is reported once as index 0; the order against channel 1's item is not
    // fixed, hence the sort.
    Select select(executor, nullptr, channel, 1);
    channel->try_send(boost::system::error_code{}, 5);
    auto first = co_await select.next();
    auto second = co_await select.next();
    co_return std::vector<int>{static_cast<int>(first.index()), static_cast<int>(second.index())};
  };
  auto order = run_on(runtime, absent(std::make_shared<IntChannel>(runtime.executor(), 100)));
  std::sort(order.begin(), order.end());
  EXPECT_EQ(order, (std::vector<int>{0, 1}));
}

TEST(ListenSelect, AnItemArrivingAfterTheWaitBeganIsDelivered) {
  shell::Runtime runtime(2);
  auto a = std::make_shared<IntChannel>(runtime.executor(), 100);
  auto b = std::make_shared<IntChannel>(runtime.executor(), 100);
  auto select = std::make_shared<Select>(runtime.executor(), a, b, 3);
  auto waiting = boost::asio::co_spawn(runtime.executor(), select->next(), boost::asio::use_future);
  // With both channels empty the wait must still be pending after 50 ms.
  EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
  b->try_send(boost::system::error_code{}, 9);
  // The 20 s bound only keeps a lost wake-up from hanging the test.
  ASSERT_EQ(waiting.wait_for(20s), std::future_status::ready);
  auto r = waiting.get();
  ASSERT_EQ(r.index(), 1u);
  EXPECT_EQ(std::get<1>(r), 9);
}

}  // namespace
