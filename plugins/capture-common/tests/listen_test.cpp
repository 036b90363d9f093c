/*
 * Drives the capture listening task through its channels and checks what it does with each block
 * of audio. In "ASR" mode the block goes into the session as PCM. In "VOLUME" mode, and before any
 * mode is set, one volume message reaches host channel 1. In a mode such as "asr" the block is
 * emptied with neither. The fixture builds the channels and fields on a private two-thread
 * runtime, registers channel 1 and starts listening, while coroutines on the shared runtime write
 * the mode, control settings or session slot.
 */
#include "capture_common/listen.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture_common/fields.hpp"
#include "capture_testing/fake_session.hpp"
#include "capture_testing/recording_host.hpp"
#include "capture_testing/run.hpp"

namespace {

using capture_testing::eventually;
using capture_testing::FakeClient;
using capture_testing::RecordingHost;
using capture_testing::run_on;
using capture_testing::SessionRecord;
using Json = shell::Json;

struct TestStatus {
  enum class Kind { Started, Stopped, Error };
  Kind kind = Kind::Started;
  std::string text;
};

struct TestControl {
  std::optional<std::uint32_t> target_sample_rate;
  std::optional<std::uint32_t> resolve_audio_block;
};

struct Traits {
  using Client = FakeClient;
  using Config = std::string;
  using Control = TestControl;
  using Status = TestStatus;
};

class ListenTest : public ::testing::Test {
 protected:
  // The fields are built from the channels and keep the private runtime alive.
  ListenTest() {
    auto private_runtime = std::make_shared<shell::Runtime>(2);
    channels = capture_common::make_capture_channels<Traits>(*private_runtime);
    fields = capture_common::make_capture_fields<Traits>(channels, private_runtime);
    capture_common::register_listener(*fields.listener, shell::Channel(host, 1));
    capture_common::start_listening(fields);
  }
  ~ListenTest() override {
    channels = {};
    capture_common::stop_listening(fields);
  }

  // Waiting on the promise returns only after the channel has taken the chunk, so chunks arrive in
  // call order and the lambda's reference to the promise stays valid.
  void send_chunk(std::size_t samples, float value) {
    std::promise<void> sent;
    channels.audio->async_send(boost::system::error_code{}, std::vector<float>(samples, value),
                               [&](boost::system::error_code) { sent.set_value(); });
    sent.get_future().wait();
  }
  void send_status(TestStatus status) { channels.status->try_send(boost::system::error_code{}, std::move(status)); }

  // Writes the mode under its async lock on the shared runtime and returns once the write is done.
  void set_mode(std::string m) {
    run_on(shared, [](capture_common::SharedMode mode, std::string text) -> shell::Task<> {
      auto current = co_await mode->lock();
      *current = text;
    }(fields.mode, m));
  }
  void set_control(TestControl c) {
    run_on(shared, [](capture_common::SharedControl<TestControl> control, TestControl value) -> shell::Task<> {
      auto current = co_await control->lock();
      *current = value;
    }(fields.audio_control_config, c));
  }
  // Puts a FakeClient with id 1 into the session slot; the returned record shows what the task
  // sent to it and each close.
  std::shared_ptr<SessionRecord> put_session() {
    auto record = std::make_shared<SessionRecord>();
    run_on(shared, [](capture_common::SharedSessionSlot<FakeClient> slot, FakeClient client) -> shell::Task<> {
      auto s = co_await slot->lock();
      s->client.emplace(std::move(client));
      s->id = 1;
    }(fields.ws_client, FakeClient::make(shared, record)));
    return record;
  }
  // Every chunk sent so far has been handled once two stops that follow them
  // have each closed the session. With the channel empty the task may still
  // hold the last chunk; a held chunk can lose to the first stop, but it is
  // handed out before the second stop is even received.
  void settle(SessionRecord& record) {
    ASSERT_TRUE(eventually([&] { return !channels.audio->ready(); }));
    for (int stop = 0; stop < 2; ++stop) {
      const int closes = record.close_count();
      send_status({TestStatus::Kind::Stopped, {}});
      ASSERT_TRUE(eventually([&] { return record.close_count() == closes + 1; }));
    }
  }

  // Waits for count messages on channel 1 and returns their volumes, or an empty vector if they
  // never come; each must be of type "volume".
  std::vector<std::uint32_t> volumes(std::size_t count) {
    std::vector<std::uint32_t> values;
    auto messages = host->wait_for(1, count);
    if (!messages) return values;
    for (const auto& m : *messages) {
      EXPECT_EQ(m.at("type"), "volume");
      values.push_back(m.at("data").at("volume").get<std::uint32_t>());
    }
    return values;
  }

  shell::Runtime shared{2};
  std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
  capture_common::CaptureFields<Traits> fields;
  // Released before the fields take the private runtime down.
  capture_common::CaptureChannels<Traits> channels;
};

TEST_F(ListenTest, VolumeIsMeteredOncePerFullBlockFromItsLastChunk) {
  for (float v : {0.1f, 0.1f, 0.1f, 1.0f, 0.5f, 0.5f, 0.01f, 0.5f}) send_chunk(512, v);
  EXPECT_EQ(volumes(2), (std::vector<std::uint32_t>{50, 45}));
  // The text is compact, with keys sorted at both levels.
  EXPECT_EQ(host->texts(1).front(), R"({"data":{"volume":50},"type":"volume"})");
}

TEST_F(ListenTest, AsrStreamsTheWholeBlockAsPcmIntoTheSession) {
  auto record = put_session();
  set_mode("ASR");
  for (float v : {1.0f, -1.0f, 0.5f, 0.0f}) send_chunk(512, v);
  ASSERT_TRUE(eventually([&] { return record->sent().size() == 1; }));
  std::vector<float> block;
  for (float v : {1.0f, -1.0f, 0.5f, 0.0f}) block.insert(block.end(), 512, v);
  // One conversion of all four chunks in order, 2048 samples.
  EXPECT_EQ(record->sent()[0], capture_common::convert_to_pcm(block));
  EXPECT_TRUE(host->texts(1).empty());
}

TEST_F(ListenTest, AFailedSendDiscardsTheBlockAndTheTaskGoesOn) {
  auto record = put_session();
  // Every send to this client fails with this text until it is cleared under the record's mutex.
  record->send_error = "no writer";
  set_mode("ASR");
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 4; ++i) send_chunk(512, 0.25f);
  settle(*record);
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              ::testing::HasSubstr("Error sending data via WebSocket: no writer\n"));
  {
    std::lock_guard lock(record->mutex);
    record->send_error.reset();
  }
  for (int i = 0; i < 4; ++i) send_chunk(512, 0.25f);
  ASSERT_TRUE(eventually([&] { return record->sent().size() == 1; }));
  // The next block is sent whole: four chunks of 512 samples at two bytes each, 4096 bytes. The
  // failed block was not kept.
  EXPECT_EQ(record->sent()[0].size(), 4u * 512 * 2);
}

TEST_F(ListenTest, OtherModeTextsCountAndEmptyBlocksWithoutSending) {
  auto record = put_session();
  // Lowercase "asr" is not "ASR". If its block gave a volume message, volumes(1) below would see
  // that message instead of 33.
  set_mode("asr");
  for (int i = 0; i < 4; ++i) send_chunk(512, 1.0f);
  settle(*record);
  set_mode("VOLUME");
  for (int i = 0; i < 3; ++i) send_chunk(512, 1.0f);
  send_chunk(512, 0.1f);
  // The VOLUME block's last chunk is 0.1, which gives 33.
  EXPECT_EQ(volumes(1), (std::vector<std::uint32_t>{33}));
  EXPECT_TRUE(record->sent().empty());
}

TEST_F(ListenTest, EveryStopClosesTheSessionAndStatusLinesArePrinted) {
  auto record = put_session();
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  send_status({TestStatus::Kind::Started, {}});
  send_status({TestStatus::Kind::Error, "device gone"});
  send_status({TestStatus::Kind::Stopped, {}});
  send_status({TestStatus::Kind::Stopped, {}});
  // Started and Error leave the session open; each of the two Stopped closes it.
  ASSERT_TRUE(eventually([&] { return record->close_count() == 2; }));
  const auto out = ::testing::internal::GetCapturedStdout();
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), ::testing::HasSubstr("Error: device gone\n"));
  EXPECT_THAT(out, ::testing::HasSubstr("Recording started.\n"));
  EXPECT_THAT(out, ::testing::HasSubstr("Recording stopped.\nRecording stopped.\n"));
}

struct ControlCase {
  TestControl control;
  std::vector<std::size_t> chunks;  // sizes, all of samples 1.0
  std::size_t messages;             // volume messages the chunks give
};

class ListenControl : public ListenTest, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(ListenControl, TheStoredSettingsDecideWhenABlockIsFull) {
  const auto& c = GetParam();
  auto record = put_session();
  set_control(c.control);
  for (auto size : c.chunks) send_chunk(size, 1.0f);
  settle(*record);
  // A 0-block closing marker makes each case end with exactly one more message.
  set_control({16000, 0});
  send_chunk(1, 1.0f);
  // Every text on channel 1 is a volume message, so both counts agree.
  EXPECT_EQ(volumes(c.messages + 1).size(), c.messages + 1);
  EXPECT_EQ(host->texts(1).size(), c.messages + 1);
}

// At 16000 and 100 ms a block is 1600 samples, so five 512-sample chunks (2560) fill one. Without
// a rate, 1599 plus 1 still fills one, as at 16000. A rate of 0 or a block of 0 makes each chunk,
// even an empty one, a full block. Without a block size, 10000 samples fill none. At 44100 a block
// is 4410 samples, so 4409 fills none.
INSTANTIATE_TEST_SUITE_P(
    Settings, ListenControl,
    ::testing::Values(ControlCase{{16000, 100}, {512, 512, 512, 512, 512}, 1},
                      ControlCase{{std::nullopt, 100}, {1599, 1}, 1}, ControlCase{{0, 100}, {1, 1, 1}, 3},
                      ControlCase{{16000, 0}, {0, 0, 7}, 3}, ControlCase{{16000, std::nullopt}, {5000, 5000}, 0},
                      ControlCase{{44100, 100}, {4409}, 0}));

}  // namespace
