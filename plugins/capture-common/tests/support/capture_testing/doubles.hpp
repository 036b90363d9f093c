/*
 * Doubles for a capture plug-in's two seams: a back end that counts its starts and stops and keeps
 * the audio and status channels it was built with, and an opener that builds a WsClient whose
 * writer and reader sit on a FakeConnection. The factory from fake_backend stores both channels in
 * the shared BackendRecord when the plug-in builds its back end, so push_audio and push_status
 * work only after that. Each opening by fake_opener makes one FakeConnection, registers it in
 * FakeProvider, wires the result sink as the client's callback, starts the read task and sends a
 * started state. Each record guards its counters with its own mutex, and the locked accessors read
 * them from the test thread.
 */
#pragma once
// Doubles for driving a whole capture plug-in in-process: a back end whose
// channels the test feeds, and a provider connection behind a real WsClient.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio_manager/asr/ws_client.hpp"
#include "capture_common/plugin_state.hpp"

namespace capture_testing {

// What the back-end double was asked and the channels it was given.
struct BackendRecord {
  std::mutex mutex;
  // Set by a successful start and cleared by a successful stop; strict mode checks it to reject a
  // second start.
  bool recording = false;
  bool strict = false;  // fail a second start and a stop while idle, as the microphone does
  // Both counters rise on every call, including calls that fail.
  int starts = 0;
  int stops = 0;
  // Empty until set_target_rate is first called; after that it holds the last rate given.
  std::optional<std::uint32_t> target_rate;
  // Both channels stay null until the plug-in calls the factory, so pushing before that
  // dereferences null.
  std::shared_ptr<platform::AudioChannel> audio_tx;
  std::shared_ptr<platform::AsyncChannel<platform::RecordingStatus>> status_tx;

  // Blocks the calling thread while the channel is full; meant for the test thread, not for an
  // executor thread.
  void push_audio(std::vector<float> chunk) { platform::blocking_send(*audio_tx, std::move(chunk)); }
  void push_status(platform::RecordingStatus status) { platform::blocking_send(*status_tx, std::move(status)); }
  int start_count() {
    std::lock_guard lock(mutex);
    return starts;
  }
};

class FakeBackend : public capture_common::CaptureBackend {
 public:
  explicit FakeBackend(std::shared_ptr<BackendRecord> record) : record_(std::move(record)) {}
  // The count and the state change happen under the lock, but the started status is pushed after
  // the lock is released, so a full status channel cannot block the mutex that the accessors need.
  shell::Task<base::Status> start() override {
    {
      std::lock_guard lock(record_->mutex);
      ++record_->starts;
      if (record_->recording && record_->strict) co_return base::fail("Recording is already in progress");
      record_->recording = true;
    }
    record_->push_status(platform::RecordingStatus::started());
    co_return base::Status{};
  }
  // Stopping while idle always fails; only the text differs between strict and lenient mode.
  shell::Task<base::Status> stop() override {
    {
      std::lock_guard lock(record_->mutex);
      ++record_->stops;
      if (!record_->recording) {
        if (record_->strict) co_return base::fail("No recording in progress");
        co_return base::fail("not recording");
      }
      record_->recording = false;
    }
    record_->push_status(platform::RecordingStatus::stopped());
    co_return base::Status{};
  }
  // Only records the rate; nothing here resamples audio.
  shell::Task<> set_target_rate(std::uint32_t sample_rate) override {
    std::lock_guard lock(record_->mutex);
    record_->target_rate = sample_rate;
    co_return;
  }

 private:
  std::shared_ptr<BackendRecord> record_;
};

// The factory keeps a copy of the record, so the record outlives the plug-in's back end, and the
// tests can reset the channels it holds.
inline capture_common::BackendFactory<platform::RecordingStatus> fake_backend(std::shared_ptr<BackendRecord> record) {
  return [record](std::shared_ptr<platform::AudioChannel> audio, auto status) {
    record->audio_tx = std::move(audio);
    record->status_tx = std::move(status);
    return std::make_unique<FakeBackend>(record);
  };
}

// One provider connection as the client sees it: frames the client wrote,
// and read items the test hands to the client's read loop.
struct FakeConnection {
  using Items = platform::AsyncChannel<audio_manager::asr::WsReadItem>;
  std::mutex mutex;
  std::vector<audio_manager::asr::WsMessage> written;
  // Each call of the writer's close counts here, whether or not frames were written.
  int closes = 0;
  // Created by fake_opener on the opening coroutine's executor with room for 100 items; FakeReader
  // consumes it.
  std::shared_ptr<Items> items;

  void push(audio_manager::asr::WsReadItem item) { platform::blocking_send(*items, std::move(item)); }
  void push_text(const std::string& text) {
    push({audio_manager::asr::WsReadItem::Kind::message, audio_manager::asr::WsMessage::text(text), {}});
  }
  // An end item makes the client's read loop finish, as a closed socket would.
  void end() { push({audio_manager::asr::WsReadItem::Kind::end, {}, {}}); }
  std::vector<audio_manager::asr::WsMessage> frames() {
    std::lock_guard lock(mutex);
    return written;
  }
  int close_count() {
    std::lock_guard lock(mutex);
    return closes;
  }
};

class FakeWriter : public audio_manager::asr::WsWriter {
 public:
  explicit FakeWriter(std::shared_ptr<FakeConnection> c) : c_(std::move(c)) {}
  // Every send succeeds and is kept in order.
  shell::Task<base::Status> send(audio_manager::asr::WsMessage message) override {
    std::lock_guard lock(c_->mutex);
    c_->written.push_back(std::move(message));
    co_return base::Status{};
  }
  shell::Task<base::Status> close() override {
    std::lock_guard lock(c_->mutex);
    ++c_->closes;
    co_return base::Status{};
  }

 private:
  std::shared_ptr<FakeConnection> c_;
};

class FakeReader : public audio_manager::asr::WsReader {
 public:
  explicit FakeReader(std::shared_ptr<FakeConnection> c) : c_(std::move(c)) {}
  // Waits for the next item the test pushes; any channel error is turned into an end item, so the
  // read loop finishes instead of failing.
  shell::Task<audio_manager::asr::WsReadItem> next() override {
    auto [ec, item] = co_await c_->items->async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
    if (ec) co_return audio_manager::asr::WsReadItem{audio_manager::asr::WsReadItem::Kind::end, {}, {}};
    co_return item;
  }

 private:
  std::shared_ptr<FakeConnection> c_;
};

// Opens WsClients on fake connections, or fails with `refusal` when set.
struct FakeProvider {
  std::mutex mutex;
  std::vector<std::shared_ptr<FakeConnection>> connections;
  // While set, each opening fails with this text and no connection is recorded.
  std::optional<std::string> refusal;

  // Returns null for an index that has not been opened yet.
  std::shared_ptr<FakeConnection> connection(std::size_t i) {
    std::lock_guard lock(mutex);
    return i < connections.size() ? connections[i] : nullptr;
  }
  std::size_t opened() {
    std::lock_guard lock(mutex);
    return connections.size();
  }
};

inline capture_common::AsrOpener fake_opener(std::shared_ptr<FakeProvider> provider) {
  return [provider](audio_manager::asr::ASRConfig config,
                    capture_common::ResultSink sink) -> shell::Task<base::Result<audio_manager::asr::WsClient>> {
    auto executor = co_await boost::asio::this_coro::executor;
    auto connection = std::make_shared<FakeConnection>();
    // The channel is made before the refusal check, but a refused opening never stores it, so
    // opened() counts only accepted sessions.
    connection->items = std::make_shared<FakeConnection::Items>(executor, 100);
    {
      std::lock_guard lock(provider->mutex);
      if (provider->refusal) co_return base::fail(*provider->refusal);
      provider->connections.push_back(connection);
    }
    auto client = audio_manager::asr::WsClient::pre_init(std::move(config));
    client.set_callback(audio_manager::asr::make_result_callback(std::move(sink)));
    client.writer = std::make_shared<shell::AsyncLocked<std::unique_ptr<audio_manager::asr::WsWriter>>>(
        std::make_unique<FakeWriter>(connection));
    client.start_read_task(executor, std::make_unique<FakeReader>(connection));
    // Announces started at once, since no handshake takes place on the double.
    client.state_tx.send(audio_manager::asr::WsState::started());
    co_return std::move(client);
  };
}

}  // namespace capture_testing
