/*
 * Checks BlockChannel with int values on real threads: a full channel holds a sender back until a
 * value is taken, values come out in sending order, and each end notices the other end being
 * destroyed.
 */
#include "modules/block_channel.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace {

using mac_speaker_recorder::modules::BlockChannel;
using Channel = BlockChannel<int>;
using namespace std::chrono_literals;

TEST(BlockChannel, FullChannelHoldsTheSenderUntilTheReceiverTakes) {
  auto [sender, receiver] = Channel::make(2);
  ASSERT_TRUE(sender.send(1));
  ASSERT_TRUE(sender.send(2));
  // With both slots of capacity 2 used, this send stays blocked for the 50 ms checked next.
  auto third = std::async(std::launch::async, [&sender] { return sender.send(3); });
  EXPECT_EQ(third.wait_for(50ms), std::future_status::timeout);

  int value = 0;
  ASSERT_EQ(receiver.recv_timeout(1000ms, value), Channel::Receiver::Status::received);
  EXPECT_EQ(value, 1);
  EXPECT_TRUE(third.get());
  ASSERT_EQ(receiver.recv_timeout(1000ms, value), Channel::Receiver::Status::received);
  EXPECT_EQ(value, 2);
  ASSERT_EQ(receiver.recv_timeout(1000ms, value), Channel::Receiver::Status::received);
  EXPECT_EQ(value, 3);
  EXPECT_EQ(receiver.recv_timeout(1ms, value), Channel::Receiver::Status::timeout);
}

TEST(BlockChannel, EndsOfTheChannelNoticeTheOtherSideGoing) {
  auto [sender, receiver] = Channel::make(1);
  ASSERT_TRUE(sender.send(7));
  // The lambda holds a copy of the sender, a second counted sender, blocked on the full channel
  // until the receiver is destroyed.
  auto blocked = std::async(std::launch::async, [s = sender] { return s.send(8); });
  { auto gone = std::move(receiver); }
  EXPECT_FALSE(blocked.get());
  EXPECT_FALSE(sender.send(9));

  auto [lone_sender, lone_receiver] = Channel::make(4);
  ASSERT_TRUE(lone_sender.send(5));
  { auto dropped = std::move(lone_sender); }
  int value = 0;
  EXPECT_EQ(lone_receiver.recv_timeout(1000ms, value), Channel::Receiver::Status::received);
  EXPECT_EQ(lone_receiver.recv_timeout(1000ms, value), Channel::Receiver::Status::disconnected);
}

}  // namespace
