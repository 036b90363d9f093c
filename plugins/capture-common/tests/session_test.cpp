/*
 * Exercises open_requested_session and the status task it starts, against a SessionControl whose
 * opener is a fake. The opener records each config and result sink and can be held at a gate
 * channel. It fails for "unreachable" and otherwise makes a FakeClient over a new SessionRecord.
 * States pushed into that record then drive the status messages on channel 1, the emptying of the
 * slot and the return of the mode to "VOLUME". Each read or write of the shared fields runs as a
 * coroutine on the fixture's runtime under the field's async lock.
 */
#include "capture_common/session.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "capture_testing/fake_session.hpp"
#include "capture_testing/recording_host.hpp"
#include "capture_testing/run.hpp"

namespace {

using capture_testing::FakeClient;
using capture_testing::FakeState;
using capture_testing::RecordingHost;
using capture_testing::run_on;
using capture_testing::SessionRecord;
using Control = capture_common::SessionControl<FakeClient, std::string>;
using Json = shell::Json;

class SessionControlTest : public ::testing::Test {
 protected:
  // The configuration starts unset, the mode starts as "VOLUME", and channel 1 is the only
  // listener.
  SessionControlTest() {
    control.asr_config = std::make_shared<shell::AsyncLocked<std::optional<std::string>>>();
    control.ws_client = std::make_shared<shell::AsyncLocked<capture_common::SessionSlot<FakeClient>>>();
    control.mode = std::make_shared<shell::AsyncLocked<std::string>>("VOLUME");
    control.listener = std::make_shared<capture_common::ListenerSlot>();
    // The config, count and sink are stored before any gate wait, so a test can see a call that is
    // still blocked.
    control.opener = [this](std::string config, capture_common::ResultSink sink) -> shell::Task<base::Result<FakeClient>> {
      configs.push_back(config);
      ++calls;
      sinks.push_back(sink);
      if (gate) co_await gate_wait();
      if (config == "unreachable") co_return base::fail("Connection refused (os error 111)");
      auto record = std::make_shared<SessionRecord>();
      sessions.push_back(record);
      co_return FakeClient::make(runtime, record);
    };
    capture_common::register_listener(*control.listener, shell::Channel(host, 1));
  }
  // Ends every status task before the runtime goes, so none is left waiting.
  ~SessionControlTest() override {
    // Emptying the slot drops the client, and ending each session's states lets its status task
    // finish. That shows as the test holding the only reference to states.
    run_on(runtime, [](Control c) -> shell::Task<> {
      auto slot = co_await c.ws_client->lock();
      slot->client.reset();
    }(control));
    for (auto& session : sessions) session->end_states();
    for (auto& session : sessions)
      EXPECT_TRUE(capture_testing::eventually([&] { return session->states.use_count() == 1; }));
  }

  void store_config(std::string config) {
    run_on(runtime, [](Control c, std::string v) -> shell::Task<> {
      auto stored = co_await c.asr_config->lock();
      *stored = std::move(v);
    }(control, std::move(config)));
  }

  // Runs one opening to its end on the fixture's runtime. The tests that check the mode afterwards
  // pass true and then read "ASR".
  base::Result<bool> request(bool store_mode) {
    return run_on(runtime, capture_common::open_requested_session(control, store_mode));
  }

  std::string mode() {
    return run_on(runtime, [](Control c) -> shell::Task<std::string> {
      auto current = co_await c.mode->lock();
      std::string copy = *current;
      co_return copy;
    }(control));
  }
  void set_mode(std::string m) {
    run_on(runtime, [](Control c, std::string text) -> shell::Task<> {
      auto current = co_await c.mode->lock();
      *current = text;
    }(control, m));
  }

  // The identity of the session in the slot, 0 when empty.
  std::uint64_t slot_id() {
    return run_on(runtime, [](Control c) -> shell::Task<std::uint64_t> {
      auto slot = co_await c.ws_client->lock();
      co_return slot->client ? slot->id : 0;
    }(control));
  }

  shell::Task<> gate_wait() {
    // The error code and value are ignored: any value, or an error, ends the wait.
    auto [ec, v] = co_await gate->async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
    (void)ec;
    (void)v;
  }

  shell::Runtime runtime{4};
  std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
  Control control;
  // Atomic because the opener runs on a runtime thread while the test thread polls it.
  std::atomic<int> calls{0};
  std::vector<std::string> configs;
  std::vector<capture_common::ResultSink> sinks;
  std::vector<std::shared_ptr<SessionRecord>> sessions;
  // Null unless a test sets it; only then does the opener block.
  std::shared_ptr<capture_common::AsyncChannel<int>> gate;
};

TEST_F(SessionControlTest, WithoutAConfigurationNothingIsOpened) {
  // With no stored configuration the answer is success holding false, and the opener is never
  // called.
  auto answer = request(true);
  ASSERT_TRUE(answer);
  EXPECT_FALSE(*answer);
  EXPECT_TRUE(configs.empty());
  EXPECT_EQ(mode(), "VOLUME");
}

TEST_F(SessionControlTest, AnOpenedSessionForwardsResultsAndItsEndEmptiesTheSlot) {
  store_config("tencent");
  auto answer = request(true);
  ASSERT_TRUE(answer);
  EXPECT_TRUE(*answer);
  EXPECT_EQ(mode(), "ASR");
  EXPECT_EQ(slot_id(), 1u);

  // Calling the sink the opener was given puts the result on the page as a "data" message.
  sinks.at(0)(Json{{"text", "你好"}});
  sessions.at(0)->push_state({FakeState::Kind::Closed, {}});
  auto messages = host->wait_for(1, 2);
  ASSERT_TRUE(messages);
  EXPECT_EQ((*messages)[0], Json::parse(R"({"data":{"text":"你好"},"type":"data"})"));
  EXPECT_EQ((*messages)[1], Json::parse(R"({"data":{"websocket_state":"closed"},"type":"status"})"));
  // The Closed state empties the slot and resets the mode on the status task, hence the polling.
  EXPECT_TRUE(capture_testing::eventually([&] { return slot_id() == 0; }));
  EXPECT_EQ(mode(), "VOLUME");
}

TEST_F(SessionControlTest, StartedIsReportedOnlyWhenAskedAndErrorsCarryTheirText) {
  store_config("bytedance");
  std::size_t expected = 0;
  for (bool report_started : {true, false}) {
    control.report_started = report_started;
    // Without report_started the Started state is not sent, while Error and Closed are, so the
    // first session gives 3 messages, the second 2, 5 in all.
    ASSERT_TRUE(*request(false));
    auto& session = *sessions.back();
    session.push_state({FakeState::Kind::Started, {}});
    session.push_state({FakeState::Kind::Error, "Connection reset without closing handshake"});
    session.push_state({FakeState::Kind::Closed, {}});
    // The error already frees the slot; the next session starts once this one's closing is on the page.
    expected += report_started ? 3 : 2;
    ASSERT_TRUE(host->wait_for(1, expected));
    ASSERT_TRUE(capture_testing::eventually([&] { return slot_id() == 0; }));
  }
  auto messages = host->wait_for(1, 5);
  ASSERT_TRUE(messages);
  const Json started = Json::parse(R"({"data":{"websocket_state":"started"},"type":"status"})");
  const Json error = Json::parse(
      R"({"data":{"error_msg":"Connection reset without closing handshake","websocket_state":"Error"},"type":"status"})");
  const Json closed = Json::parse(R"({"data":{"websocket_state":"closed"},"type":"status"})");
  EXPECT_THAT(*messages, ::testing::ElementsAre(started, error, closed, error, closed));
  // In the raw text the error's data begins with error_msg, since keys are sorted.
  EXPECT_THAT(host->texts(1)[1], ::testing::HasSubstr(R"({"error_msg":)"));
}

TEST_F(SessionControlTest, ALateCloseOfAnOldSessionLeavesTheNewerOneAlone) {
  store_config("baidu");
  ASSERT_TRUE(*request(true));
  sessions.at(0)->push_state({FakeState::Kind::Closed, {}});  // local close
  ASSERT_TRUE(capture_testing::eventually([&] { return slot_id() == 0; }));
  ASSERT_TRUE(*request(true));
  // The new session gets id 2, so an id is not reused after the slot empties.
  ASSERT_EQ(slot_id(), 2u);
  sessions.at(0)->push_state({FakeState::Kind::Closed, {}});  // the old read loop ends
  // States of one session are handled in order: once the error shows, the
  // late close has been handled in full.
  sessions.at(0)->push_state({FakeState::Kind::Error, "late"});
  ASSERT_TRUE(host->wait_for(1, 3));
  // The late close must leave the slot holding session 2 and the mode as "ASR".
  EXPECT_EQ(slot_id(), 2u);
  EXPECT_EQ(mode(), "ASR");
}

TEST_F(SessionControlTest, TwoRequestsAtOnceOpenOneSession) {
  store_config("tencent");
  // A capacity of 1 lets the single release value be queued without a waiting receiver.
  gate = std::make_shared<capture_common::AsyncChannel<int>>(runtime.executor(), 1);
  auto first = boost::asio::co_spawn(runtime.executor(), capture_common::open_requested_session(control, true),
                                     boost::asio::use_future);
  // The second request starts only after the first is inside the opener, so it meets an opening in
  // progress.
  ASSERT_TRUE(capture_testing::eventually([&] { return calls.load() == 1; }));
  auto second = boost::asio::co_spawn(runtime.executor(), capture_common::open_requested_session(control, true),
                                      boost::asio::use_future);
  // One value releases the first opener; the second request never reaches the opener, so it needs
  // none.
  gate->try_send(boost::system::error_code{}, 1);
  ASSERT_EQ(first.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  ASSERT_EQ(second.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  auto a = first.get();
  auto b = second.get();
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(*a);
  // The second request answers false without opening anything.
  EXPECT_FALSE(*b);
  EXPECT_EQ(configs.size(), 1u);
}

TEST_F(SessionControlTest, AFailedOpeningKeepsTheModeAndTheSlotEmpty) {
  store_config("unreachable");
  set_mode("VOLUME");
  auto answer = request(true);
  ASSERT_FALSE(answer);
  // The opener's error text comes back unchanged as the request's error.
  EXPECT_EQ(answer.error(), "Connection refused (os error 111)");
  EXPECT_EQ(mode(), "VOLUME");
  EXPECT_EQ(slot_id(), 0u);
  // A stored replacement is used by the next request.
  store_config("tencent");
  // The failed request left nothing behind that blocks the next one.
  EXPECT_TRUE(*request(true));
  EXPECT_EQ(configs.back(), "tencent");
}

// The status task resets on the runtime it was given and holds it, so a
// session that ends after the opening runtime is gone still empties the slot.
TEST_F(SessionControlTest, TheStatusTaskHoldsTheRuntimeItResetsOn) {
  // The status task is given this runtime, separate from the one the opening runs on.
  control.runtime = std::make_shared<shell::Runtime>(1);
  std::weak_ptr<shell::Runtime> held = control.runtime;
  store_config("tencent");
  {
    shell::Runtime opening(1);
    ASSERT_TRUE(*run_on(opening, capture_common::open_requested_session(control, true)));
    // The opening runtime is shut down and destroyed before the session ends.
    ASSERT_TRUE(opening.shutdown());
  }
  control.runtime.reset();
  // The fixture no longer holds the runtime, so the status task is what keeps it alive.
  EXPECT_FALSE(held.expired());
  sessions.at(0)->push_state({FakeState::Kind::Closed, {}});
  EXPECT_TRUE(capture_testing::eventually([&] { return slot_id() == 0; }));
  EXPECT_EQ(mode(), "VOLUME");
  sessions.at(0)->end_states();
  // Ending the states lets the status task finish and release the runtime.
  EXPECT_TRUE(capture_testing::eventually([&] { return held.expired(); }));
}

TEST_F(SessionControlTest, WithoutAListenerAClosedSessionStillResets) {
  capture_common::remove_listener(*control.listener);
  store_config("tencent");
  ASSERT_TRUE(*request(true));
  // With no listener the sink's result is dropped, and the close still resets the slot and mode.
  sinks.at(0)(Json{{"text", "dropped"}});
  sessions.at(0)->push_state({FakeState::Kind::Closed, {}});
  EXPECT_TRUE(capture_testing::eventually([&] { return slot_id() == 0; }));
  EXPECT_EQ(mode(), "VOLUME");
  EXPECT_TRUE(host->texts(1).empty());
}

}  // namespace
