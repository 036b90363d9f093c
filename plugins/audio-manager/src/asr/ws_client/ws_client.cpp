/*
 * Runs a recognition session over a WebSocket and reads its configuration from JSON.
 * WsClient::new_ connects through the chosen provider, puts the writer behind an async lock and
 * starts a read task. For providers other than Tencent it then sends the first frame, and it
 * reports started. The read task passes end and error states to the state channel and gives each
 * decoded message to the result callback as JSON. ReadTaskLink lets end_read_task mark the task
 * abandoned, close the writer so the pending read ends, and wait for the task to signal that it
 * has finished. The config reader accepts {"type": tag, "token": body} or [tag, body].
 */
#include "audio_manager/asr/ws_client.hpp"

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdio>
#include <exception>

#include "asr/bytedance/bytedance.hpp"
#include "asr/models/provider_json.hpp"
#include "base/print_line.hpp"

namespace audio_manager::asr {

namespace {

// Without a callback the value is logged and dropped. Otherwise the callback's lock makes
// deliveries run one at a time.
shell::Task<> deliver(const std::optional<ResultCallback>& callback, shell::Json value) {
  if (!callback || !*callback) {
    base::print_line(stdout, "----no  callback:");
    co_return;
  }
  auto function = co_await (*callback)->lock();
  // A throwing callback must not end the read loop or escape the task.
  try {
    (*function)(std::move(value));
  } catch (const std::exception& e) {
    base::print_line(stderr, std::string("result callback failed: ") + e.what());
  } catch (...) {
    base::print_line(stderr, "result callback failed");
  }
}

// Takes the writer's lock, so it waits for any send that is in progress.
shell::Task<> close_writer(const std::optional<SharedWriter>& writer) {
  if (!writer) co_return;
  auto locked = co_await (*writer)->lock();
  // The connection may be broken already; closing is all that is left to do.
  (void)co_await (*locked)->close();
}

}  // namespace

struct ReadTaskLink {
  // The channel holds one item, so the read task's try_send succeeds even when nobody is waiting
  // yet, and a later receive takes it at once.
  explicit ReadTaskLink(const boost::asio::any_io_executor& executor) : ended(executor, 1) {}
  // Set by end_read_task. It makes read_messages return without reporting, and it suppresses the
  // failure states below.
  std::atomic<bool> abandoned{false};
  // Receives one item when the read task has ended.
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> ended;
};

namespace {

shell::Task<> run_read_task(std::unique_ptr<WsReader> reader, WsStateSender state_tx,
                            std::optional<ResultCallback> callback, std::optional<SharedWriter> writer,
                            std::shared_ptr<ReadTaskLink> link) {
  // read_messages returns an error only when a message cannot be decoded. Connection errors and
  // the normal end are reported as states there and return success.
  auto finished = co_await read_messages(*reader, state_tx, std::move(callback), &link->abandoned);
  if (!finished) {
    base::print_line(stderr, "Error reading messages: " + finished.error());
    // A message that cannot be decoded ends the session as a failed
    // connection does, so that its owner learns of it.
    if (!link->abandoned) {
      state_tx.send(WsState::failed(finished.error()));
      state_tx.send(WsState::closed());
    }
    co_await close_writer(writer);
  }
  // The reader is released before the end signal, so whoever waits on the signal resumes after the
  // read half has given up its share of the stream.
  reader.reset();
  link->ended.try_send(boost::system::error_code{});
}

}  // namespace

ResultCallback make_result_callback(ResultFunction function) {
  // Shared and locked, so the read task and the client can hold the same function, and each call
  // finishes before the next starts.
  return std::make_shared<shell::AsyncLocked<ResultFunction>>(std::move(function));
}

// ---- provider value ---------------------------------------------------------

ASRProviderEnum ASRProviderEnum::from(const ASRConfig& config) {
  // Each configuration alternative contributes only its token to the provider value.
  return std::visit([](const auto& alternative) { return ASRProviderEnum{alternative.token}; }, config.value);
}

shell::Task<base::Result<WsConnection>> ASRProviderEnum::initialize() const {
  co_return co_await std::visit([](const auto& record) { return record.initialize(); }, value);
}

base::Result<WsMessage> ASRProviderEnum::send_init_frame() const {
  if (const auto* baidu = std::get_if<BaiduToken>(&value)) return baidu->send_init_frame();
  if (const auto* bytedance = std::get_if<ByteDanceToken>(&value)) return bytedance->send_init_frame();
  // new_ never asks a Tencent session for a first frame.
  return base::fail("Tencent Cloud sessions have no first message");
}

// ---- session ----------------------------------------------------------------

WsClient::WsClient(ASRConfig c, std::pair<WsStateSender, WsStateReceiver> channel)
    : config(std::move(c)), state_tx(std::move(channel.first)), state_rx(std::move(channel.second)) {}

WsClient WsClient::pre_init(ASRConfig config) { return WsClient(std::move(config), make_state_channel()); }

void WsClient::set_callback(ResultCallback new_callback) { callback = std::move(new_callback); }

void WsClient::start_read_task(const boost::asio::any_io_executor& executor, std::unique_ptr<WsReader> reader) {
  // A new link per read task, which replaces any earlier one.
  read_link_ = std::make_shared<ReadTaskLink>(executor);
  // The callback and the writer are copied when the task is spawned. Both must therefore be set
  // before this call, as new_ does; a callback set afterwards never reaches the task.
  shell::spawn(executor, run_read_task(std::move(reader), state_tx, callback, writer, read_link_), "recognition read");
}

shell::Task<> WsClient::end_read_task() const {
  if (!read_link_) co_return;
  // The order matters. Marking the task abandoned first keeps it from reporting the close as a
  // failure, and closing the writer makes the pending read finish, so the receive below can
  // complete.
  read_link_->abandoned = true;
  co_await close_writer(writer);
  co_await read_link_->ended.async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
}

shell::Task<base::Result<WsClient>> WsClient::new_(ASRConfig config, std::optional<ResultCallback> callback) {
  auto client = pre_init(std::move(config));
  if (callback) client.set_callback(std::move(*callback));
  auto provider = ASRProviderEnum::from(client.config);

  auto connection = co_await provider.initialize();
  if (!connection) co_return base::fail(std::move(connection).error());
  // The writer is stored before the read task starts, so a task that fails can close it.
  client.writer = std::make_shared<shell::AsyncLocked<std::unique_ptr<WsWriter>>>(std::move(connection->writer));
  client.start_read_task(co_await boost::asio::this_coro::executor, std::move(connection->reader));

  if (!std::holds_alternative<ASRConfig::Tencent>(client.config.value)) {
    base::Status sent;
    {
      // The lock is held only inside this block. end_read_task below locks the same writer through
      // close_writer, and would wait forever if the lock were still held.
      auto writer = co_await (*client.writer)->lock();
      auto message = provider.send_init_frame();
      if (message)
        sent = co_await (*writer)->send(std::move(*message));
      else
        sent = base::fail(std::move(message).error());
    }
    // The caller is told that no session exists, so none may go on.
    if (!sent) {
      // The read task is stopped before the error is returned, so it cannot outlive the failed
      // session.
      co_await client.end_read_task();
      co_return base::fail(std::move(sent).error());
    }
  }
  // Receivers see started only after the first frame has been sent, or straight after connecting
  // for Tencent.
  client.state_tx.send(WsState::started());
  co_return std::move(client);
}

shell::Task<base::Status> WsClient::send_data(std::vector<std::uint8_t> data) const {
  // A client made by pre_init alone has no writer.
  if (!writer) co_return base::fail("WebSocket write not initialized");
  auto locked = co_await (*writer)->lock();
  WsMessage message;
  // ByteDance audio is wrapped in a client frame with the default audio header; other providers
  // receive the bytes as they are.
  if (std::holds_alternative<ASRConfig::ByteDance>(config.value)) {
    auto frame = client_frame(generate_audio_default_header(), std::move(data));
    if (!frame) co_return base::fail(std::move(frame).error());
    message = WsMessage::binary(std::move(*frame));
  } else {
    message = WsMessage::binary(std::move(data));
  }
  co_return co_await (*locked)->send(std::move(message));
}

shell::Task<> WsClient::close() const {
  if (writer) {
    auto locked = co_await (*writer)->lock();
    auto closed = co_await (*locked)->close();
    if (!closed) base::print_line(stderr, "Error closing WebSocket writer: " + closed.error());
  }
  // Closed is reported even when the close handshake failed.
  state_tx.send(WsState::closed());
}

shell::Task<base::Status> read_messages(WsReader& reader, const WsStateSender& state_tx,
                                         std::optional<ResultCallback> callback, const std::atomic<bool>* abandoned) {
  // A null pointer means the loop is never abandoned.
  auto is_abandoned = [abandoned] { return abandoned && abandoned->load(); };
  for (;;) {
    auto item = co_await reader.next();
    // Checked after each read returns, so an item that arrives after abandonment is dropped
    // without being reported or delivered.
    if (is_abandoned()) co_return base::Status{};
    switch (item.kind) {
      case WsReadItem::Kind::end:
        state_tx.send(WsState::closed());
        co_return base::Status{};
      case WsReadItem::Kind::error:
        state_tx.send(WsState::failed(std::move(item.error)));
        state_tx.send(WsState::closed());
        co_return base::Status{};
      case WsReadItem::Kind::message:
        break;
    }
    const auto& payload = item.message.payload;
    if (item.message.kind == WsMessage::Kind::text) {
      base::print_line(stdout, "Received text: " + std::string(payload.begin(), payload.end()));
      // Text is parsed as JSON, within the provider JSON depth limit. A parse error ends the loop,
      // and run_read_task reports it as a failure.
      auto value = parse_provider_json(payload);
      if (!value) co_return base::fail(std::move(value).error());
      co_await deliver(callback, std::move(*value));
    } else {
      // A binary message is decoded into key and value pairs, which are copied into one JSON
      // object for the callback.
      auto response = parse_response(payload);
      if (!response) co_return base::fail(std::move(response).error());
      shell::Json object = shell::Json::object();
      for (auto& [key, value] : *response) object[key] = std::move(value);
      co_await deliver(callback, std::move(object));
    }
  }
}

}  // namespace audio_manager::asr

// ---- configuration reader and diagnostic text ----------------------------------

namespace {

using audio_manager::asr::ASRConfig;
namespace json_error = shell::json_error;

// Tag, name and ASRConfig alternative share positions, in the order Baidu, ByteDance, Tencent.
// read_body and the debug writer both rely on this order.
constexpr std::array<std::string_view, 3> tags = {"baidu", "bytedance", "tencent"};
constexpr std::array<std::string_view, 3> alternative_names = {"Baidu", "ByteDance", "Tencent"};

// Only an exact, case-sensitive match is accepted, for example "tencent". Any other string is an
// unknown variant.
base::Result<std::size_t> read_tag(const shell::Json& tag) {
  if (!tag.is_string()) return base::fail(json_error::invalid_type(tag, "variant identifier"));
  const auto& text = tag.get_ref<const std::string&>();
  for (std::size_t i = 0; i < tags.size(); ++i)
    if (text == tags[i]) return i;
  return base::fail(json_error::unknown_variant(text, tags));
}

template <class Alternative>
base::Result<ASRConfig> read_alternative(const shell::Json& token) {
  // The body of a tagged value is buffered before it is read.
  auto record = shell::read_json<decltype(Alternative::token)>(token, shell::ReadContext{.buffered = true});
  if (!record) return base::fail(std::move(record).error());
  ASRConfig config;
  config.value.template emplace<Alternative>(Alternative{std::move(*record)});
  return config;
}

// The tag index is always in 0 to 2, so the default branch is Tencent.
base::Result<ASRConfig> read_body(std::size_t tag, const shell::Json& token) {
  switch (tag) {
    case 0:
      return read_alternative<ASRConfig::Baidu>(token);
    case 1:
      return read_alternative<ASRConfig::ByteDance>(token);
    default:
      return read_alternative<ASRConfig::Tencent>(token);
  }
}

}  // namespace

// Two forms are accepted: {"type": "baidu", "token": {...}}, where other keys are ignored, and
// ["baidu", {...}].
base::Result<ASRConfig> shell::JsonReader<ASRConfig>::read(const shell::Json& value, shell::ReadContext) {
  if (value.is_object()) {
    auto type = value.find("type");
    if (type == value.end()) return base::fail(json_error::missing_field("type"));
    auto tag = read_tag(*type);
    if (!tag) return base::fail(std::move(tag).error());
    auto token = value.find("token");
    if (token == value.end()) return base::fail(json_error::missing_field("token"));
    return read_body(*tag, *token);
  }
  if (value.is_array()) {
    if (value.empty()) return base::fail(json_error::missing_field("type"));
    auto tag = read_tag(value[0]);
    if (!tag) return base::fail(std::move(tag).error());
    // A lone tag, such as ["tencent"], is reported as a length error that names the variant.
    if (value.size() == 1)
      return base::fail(json_error::invalid_length(
          0, "struct variant ASRConfig::" + std::string(alternative_names[*tag]) + " with 1 element"));
    auto config = read_body(*tag, value[1]);
    if (!config) return config;
    // The body is read before the length is checked, so an error in the body takes priority.
    // ["baidu", {...}, 5] fails with length 2 only when the body itself is valid.
    if (value.size() > 2) return base::fail(json_error::invalid_length(value.size() - 1, "1 element in sequence"));
    return config;
  }
  return base::fail(json_error::invalid_type(value, "internally tagged enum ASRConfig"));
}

void shell::DebugWriter<ASRConfig>::write(std::string& out, const ASRConfig& config) {
  // The variant index picks the name, so the Tencent alternative prints as "Tencent { token: ...
  // }".
  out += alternative_names[config.value.index()];
  out += " { token: ";
  std::visit([&](const auto& alternative) { shell::append_debug(out, alternative.token); }, config.value);
  out += " }";
}
