// The unbounded state channel of a session.
#include "audio_manager/asr/state_channel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "shell/runtime.hpp"

namespace {

using namespace audio_manager::asr;
using namespace std::chrono_literals;

// Copies of a sender or receiver share one queue: each state goes to exactly one receiver, in the
// order sent, and the channel ends only when the last sender is gone.
TEST(WsStateChannel, DeliversEachStateOnceInOrderThenEnds) {
  auto [tx, rx] = make_state_channel();
  WsStateReceiver copy(rx);
  {
    // second is destroyed at the closing brace, but tx still keeps the channel open.
    WsStateSender second(tx);
    tx.send(WsState::started());
    second.send(WsState::failed("boom"));
    tx.send(WsState::closed());
  }
  EXPECT_EQ(rx.recv_blocking(), WsState::started());
  EXPECT_EQ(copy.recv_blocking(), WsState::failed("boom"));
  WsState state;
  EXPECT_EQ(rx.recv_for(10ms, state), WsStateReceiver::Outcome::received);
  EXPECT_EQ(state, WsState::closed());
  // With the queue empty and tx alive, recv_for waits 10 ms and times out instead of ending.
  EXPECT_EQ(rx.recv_for(10ms, state), WsStateReceiver::Outcome::timed_out);
  { auto gone = std::move(tx); }
  // Moving tx into a temporary and destroying it drops the last sender, so every receiver now sees
  // the end.
  EXPECT_EQ(copy.recv_blocking(), std::nullopt);
  EXPECT_EQ(rx.recv_for(10ms, state), WsStateReceiver::Outcome::ended);
}

TEST(WsStateChannel, AsyncReceiversWaitWithoutHoldingAWorker) {
  // One worker only: a receiver that blocked it would keep the sender task from running.
  shell::Runtime runtime(1);
  auto [tx, rx] = make_state_channel();
  std::vector<std::future<std::optional<WsState>>> received;
  // Three receivers wait for only two states; the third can finish only when the channel ends.
  for (int i = 0; i < 3; ++i)
    received.push_back(boost::asio::co_spawn(
        runtime.executor(), [rx = rx]() -> shell::Task<std::optional<WsState>> { co_return co_await rx.recv(); },
        boost::asio::use_future));
  auto sent = boost::asio::co_spawn(
      runtime.executor(),
      [tx = tx]() -> shell::Task<void> {
        tx.send(WsState::started());
        tx.send(WsState::closed());
        co_return;
      },
      boost::asio::use_future);
  ASSERT_EQ(sent.wait_for(10s), std::future_status::ready);
  { auto gone = std::move(tx); }

  // Which receiver got which state is not fixed, so only the counts and the set of states are
  // checked.
  std::vector<WsState> states;
  int ended = 0;
  for (auto& future : received) {
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    if (auto state = future.get())
      states.push_back(*state);
    else
      ++ended;
  }
  EXPECT_EQ(ended, 1);
  ASSERT_EQ(states.size(), 2u);
  EXPECT_NE(std::find(states.begin(), states.end(), WsState::started()), states.end());
  EXPECT_NE(std::find(states.begin(), states.end(), WsState::closed()), states.end());
}

}  // namespace
