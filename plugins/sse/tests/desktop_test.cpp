// The plug-in driven in-process, where its printed lines and several page views can be watched.

#include "desktop.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <future>

#include "event_stream_reader.hpp"
#include "shell/app.hpp"
#include "sse/plugin.hpp"
#include "support/gate.hpp"
#include "support/loopback_http_server.hpp"
#include "support/page_double.hpp"

namespace {

using namespace sse_test;
using shell::Answer;
using shell::Json;

// Builds the exact text the plug-in sends, so key order (event, data, id) and escaping are
// checked, not just the values.
std::string message(std::string_view event, std::string_view data, std::string_view id) {
  return "{\"event\":" + Json(event).dump() + ",\"data\":" + Json(data).dump() + ",\"id\":" + Json(id).dump() + "}";
}
std::string opened(std::string_view id = "0") { return message("open", "Connection opened", id); }
std::string failed(std::string_view text, std::string_view id) {
  return message("sse-event-error", "SSE error: " + std::string(text), id);
}
std::string cancelled(std::string_view id) {
  return message("sse-connection-cancelled", "SSE connection was cancelled", id);
}

class SsePlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::Builder builder;
    builder.plugin(sse::init());
    auto built = std::move(builder).build(std::make_shared<shell::AllowAll>(), 4);
    ASSERT_TRUE(built) << built.error();
    app = std::move(*built);
  }

  // Gives up after patience with a "no answer" error rather than blocking the test.
  Answer call(std::string command, Json args, std::shared_ptr<PageChannels> host = nullptr) {
    // Shared, so that an answer arriving after a time-out has somewhere to go.
    auto answer = std::make_shared<std::promise<Answer>>();
    auto future = answer->get_future();
    app->invoke("plugin:sse|" + command, std::move(args), {}, host ? host : page,
                [answer](Answer a) { answer->set_value(std::move(a)); });
    if (future.wait_for(patience) != std::future_status::ready) return base::fail("no answer");
    return future.get();
  }
  void expect_null(const Answer& answer) {
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, Json(nullptr));
  }
  // host selects which page view registers; by default it is the fixture's page.
  void listen(std::uint32_t id, std::shared_ptr<PageChannels> host = nullptr) {
    expect_null(call("registerListener", {{"event", "x"}, {"handler", {{"$channel", id}}}}, host));
  }
  void start(std::uint32_t id, const std::string& url, Json headers = nullptr) {
    expect_null(call("start_sse", {{"config", {{"url", url}, {"headers", headers}}}, {"channelId", id}}));
  }
  void stop(std::uint32_t id) { expect_null(call("stop_sse", {{"channelId", id}})); }
  // Reads from the current page, which a reload test swaps for a new one.
  std::string next(std::uint32_t id) { return page->next(id).value_or("<nothing>"); }

  std::shared_ptr<PageChannels> page = std::make_shared<PageChannels>();
  std::unique_ptr<shell::App> app;
};

// The server holds its reply until after the stop, so the stream never opens, its cancel notice
// has id "0" and the late event never arrives.
TEST_F(SsePlugin, StopBeforeTheServerAnswersEndsWithCancelNumberedZero) {
  Gate stopped;
  LoopbackHttpServer server([&](Exchange& ex) {
    stopped.wait();
    ex.send(event_stream_head() + "data: late\n\n");
  });
  listen(4);
  start(4, server.url("/"));
  stop(4);
  stopped.open();
  EXPECT_EQ(next(4), cancelled("0"));
  EXPECT_FALSE(page->next(4, 50ms));
}

TEST_F(SsePlugin, EventsWithoutAListenerAreDroppedWhileTheStreamRuns) {
  CapturedLines out(1);
  Gate registered;
  LoopbackHttpServer server([&](Exchange& ex) {
    ex.send(event_stream_head() + "data: a\n\ndata: b\n\n");
    if (registered.wait()) ex.send("data: c\n\n");
    ex.wait_for_client_close();
  });
  start(9, server.url("/"));
  // The listener comes after the start, so open, a and b each find none and print a line; the gate
  // holds c back until registration.
  ASSERT_TRUE(out.wait_for("No listener found for channel_id: 9", 3));  // open, a, b
  listen(9);
  registered.open();
  EXPECT_EQ(next(9), message("message", "c", ""));
  // Removing twice answers null both times, and both removals print a line.
  expect_null(call("removeListener", {{"channelId", 9}}));
  expect_null(call("removeListener", {{"channelId", 9}}));
  EXPECT_TRUE(out.wait_for("Removed listener with channel id: 9", 2));
  stop(9);
  // The fourth such line comes from the cancel notice, since the listener is gone by the time of
  // the stop.
  EXPECT_TRUE(out.wait_for("No listener found for channel_id: 9", 4));  // the cancel notice
  EXPECT_TRUE(out.wait_for("Cleaned up SSE connection for channel_id: 9"));
  EXPECT_TRUE(out.wait_for("SSE connection cancelled for channel_id: 9"));
  EXPECT_TRUE(out.wait_for("Registered listener for event: x"));
  EXPECT_FALSE(page->next(9, 20ms));
}

// Every document numbers its channels from 1: a stream reaches the listener
// its own document registered under its id, never another document's.
TEST_F(SsePlugin, AStreamReachesOnlyTheListenerOfItsOwnDocument) {
  LoopbackHttpServer server([](Exchange& ex) {
    ex.send(event_stream_head() + "data: a\n\n");
    ex.wait_for_client_close();
  });
  // Both views register id 11; only the fixture's page, which started the stream, may receive its
  // messages.
  auto other_view = std::make_shared<PageChannels>();
  listen(11);
  listen(11, other_view);
  start(11, server.url("/"));
  EXPECT_EQ(next(11), opened());
  EXPECT_EQ(next(11), message("message", "a", ""));
  stop(11);
  EXPECT_EQ(next(11), cancelled("1"));
  EXPECT_TRUE(other_view->pending(11).empty()) << other_view->pending(11).front();
}

// A reload: the old document goes while its stream runs. The stream ends, and
// the new document's listener under the same channel id hears nothing of it.
TEST_F(SsePlugin, AStreamOfAGoneDocumentEndsAndNeverReachesTheNextDocument) {
  CapturedLines out(1);
  Gate reloaded;
  LoopbackHttpServer server([&](Exchange& ex) {
    ex.send(event_stream_head() + "data: a\n\n");
    if (reloaded.wait()) ex.send("data: b\n\n");
    ex.wait_for_client_close();
  });
  listen(13);
  start(13, server.url("/"));
  EXPECT_EQ(next(13), opened());
  EXPECT_EQ(next(13), message("message", "a", ""));

  // The reload: the fixture takes a fresh page, then the old one closes while the server still
  // holds its stream open.
  auto old_page = std::exchange(page, std::make_shared<PageChannels>());
  old_page->close();
  // A listener under the same id in the new document must not receive the old stream's "b".
  listen(13);
  reloaded.open();
  EXPECT_TRUE(out.wait_for("SSE connection cancelled for channel_id: 13"));
  EXPECT_TRUE(out.wait_for("Cleaned up SSE connection for channel_id: 13"));
  EXPECT_FALSE(page->next(13, 100ms)) << "the old page's stream reached the new page";
}

// A reload takes what the old document made: its listeners and its streams,
// with the one release the plug-in gave it; calls add no release of their own.
TEST_F(SsePlugin, ListenersAndStreamsOfAGoneDocumentGoWithIt) {
  CapturedLines out(1);
  LoopbackHttpServer server([](Exchange& ex) {
    ex.send(event_stream_head() + "data: a\n\n");
    ex.wait_for_client_close();
  });
  auto state = app->handle().state<sse::SseState>();
  ASSERT_TRUE(state);
  // The listener and stream entries, all documents together.
  auto entries = [&] {
    auto count = [](std::shared_ptr<sse::SseState> held) -> shell::Task<std::size_t> {
      std::size_t n = (co_await held->listeners->lock())->size();
      co_return n + (co_await held->connections->lock())->size();
    };
    return boost::asio::co_spawn(app->handle().runtime().executor(), count(state), boost::asio::use_future).get();
  };
  auto other_view = std::make_shared<PageChannels>();
  // A listener from another document, which must survive this page's close.
  listen(1, other_view);

  constexpr std::uint32_t listeners = 2000;
  for (std::uint32_t id = 1; id <= listeners; ++id) listen(id);
  for (int round = 0; round < 10; ++round) {
    start(1, server.url("/"));
    EXPECT_EQ(next(1), opened());
    EXPECT_EQ(next(1), message("message", "a", ""));
    stop(1);
    EXPECT_EQ(next(1), cancelled("1"));
  }
  constexpr std::uint32_t running = 4;
  for (std::uint32_t id = 2; id < 2 + running; ++id) {
    start(id, server.url("/"));
    EXPECT_EQ(next(id), opened());
  }
  // After 2000 listeners and ten start/stop rounds, the page still holds only one release from the
  // plug-in.
  EXPECT_EQ(page->releases_held(), 1u);

  page->close();
  for (std::uint32_t id = 2; id < 2 + running; ++id)
    EXPECT_TRUE(out.wait_for("Cleaned up SSE connection for channel_id: " + std::to_string(id)));
  // Ten stopped rounds plus the four streams ended by the page's close.
  EXPECT_TRUE(server.wait_for_closed_connections(10 + running, patience));
  // Only the other document's listener stays.
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (entries() != 1 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(entries(), 1u);
  EXPECT_EQ(page->releases_held(), 0u);

  // A call that still comes from the gone document keeps nothing.
  listen(listeners + 1);
  EXPECT_EQ(entries(), 1u);
}

// After the page refuses deliveries on channel 12, one failed send prints one line and removes the
// listener, so later messages find none.
TEST_F(SsePlugin, AChannelThatRefusesMessagesCostsOnlyALineAndLosesItsListener) {
  CapturedLines out(1);
  CapturedLines err(2);
  Gate dropped;
  LoopbackHttpServer server([&](Exchange& ex) {
    ex.send(event_stream_head() + "data: a\n\n");
    if (dropped.wait()) ex.send("data: b\n\n");
    ex.wait_for_client_close();
  });
  listen(12);
  start(12, server.url("/"));
  EXPECT_EQ(next(12), opened());
  EXPECT_EQ(next(12), message("message", "a", ""));
  page->drop(12);
  dropped.open();
  ASSERT_TRUE(err.wait_for("Failed to send SSE event for channel_id 12: channel 12 is closed"));
  // The page that refused is gone: its listener goes too, so the cancel notice finds none.
  stop(12);
  EXPECT_TRUE(out.wait_for("No listener found for channel_id: 12"));
  // Only one failure line: the cancel notice is not tried on the refusing channel.
  EXPECT_EQ(err.count("Failed to send SSE event for channel_id 12: channel 12 is closed"), 1u);
}

// /here redirects to the relative "away", resolved to /away on the same origin, which keeps
// Authorization; /away points to the other server, where Authorization is dropped but X-Keep
// stays.
TEST_F(SsePlugin, FollowsRedirectsAndDropsCredentialsToAnotherOrigin) {
  LoopbackHttpServer target([](Exchange& ex) { ex.send(event_stream_head() + "data: arrived\n\n"); });
  LoopbackHttpServer origin([&](Exchange& ex) {
    if (ex.target() == "/loop")
      ex.send("HTTP/1.1 302 Found\r\nLocation: /loop\r\nContent-Length: 0\r\n\r\n");
    else if (ex.target() == "/here")
      ex.send("HTTP/1.1 307 Temporary Redirect\r\nLocation: away\r\nContent-Length: 0\r\n\r\n");
    else if (ex.target() == "/away")
      ex.send("HTTP/1.1 301 Moved\r\nLocation: " + target.url("/final") + "\r\nContent-Length: 0\r\n\r\n");
  });
  listen(13);
  start(13, origin.url("/here"), Json::array({{"Authorization", "Bearer s3cret"}, {"X-Keep", "1"}}));
  EXPECT_EQ(next(13), opened());
  EXPECT_EQ(next(13), message("message", "arrived", ""));
  EXPECT_EQ(next(13), failed("Stream ended", "1"));
  auto at_origin = origin.requests();
  ASSERT_EQ(at_origin.size(), 2u);
  EXPECT_NE(at_origin[1].find("GET /away HTTP/1.1\r\n"), std::string::npos);
  EXPECT_NE(at_origin[1].find("Authorization: Bearer s3cret\r\n"), std::string::npos);
  auto at_target = target.requests();
  ASSERT_EQ(at_target.size(), 1u);
  EXPECT_EQ(at_target[0].find("Authorization"), std::string::npos) << at_target[0];
  EXPECT_NE(at_target[0].find("X-Keep: 1\r\n"), std::string::npos);

  listen(14);
  start(14, origin.url("/loop"));
  EXPECT_EQ(next(14), failed("too many redirects", "0"));
  // The looping case adds its first request and max_redirects followed redirects to the two
  // earlier requests before failing.
  EXPECT_EQ(origin.requests().size(), 2u + 1u + sse::max_redirects);
}

TEST_F(SsePlugin, AnswersNotFoundForNamesOutsideItsFourCommands) {
  // Names are matched exactly, so a change of case is as unknown as an absent command.
  for (const char* name : {"send_event", "start_SSE", "registerlistener"}) {
    auto answer = call(name, Json::object());
    ASSERT_FALSE(answer) << name;
    EXPECT_EQ(answer.error(), std::string("Command ") + name + " not found");
  }
}

TEST_F(SsePlugin, UnreachableServerAndUnsupportedSchemeEndTheStream) {
  std::string refused_url;
  {
    // The server is destroyed at the end of this block, so its port refuses the connection.
    LoopbackHttpServer closed_soon([](Exchange&) {});
    refused_url = closed_soon.url("/");
  }
  listen(15);
  start(15, refused_url);
  EXPECT_EQ(next(15), failed("error connecting: Connection refused", "0"));
  listen(16);
  start(16, "ftp://127.0.0.1/stream");
  EXPECT_EQ(next(16), failed("unsupported URL scheme: ftp", "0"));
}

// A reader that always has another event at hand, as a fast server would.
class EndlessReader final : public sse::EventStreamReader {
 public:
  static inline std::promise<void>* released = nullptr;

  ~EndlessReader() override { released->set_value(); }
  std::optional<sse::StreamItem> try_next() override {
    if (!opened_) {
      opened_ = true;
      return sse::StreamOpened{};
    }
    return sse::StreamEvent{"message", std::to_string(next_++), ""};
  }
  shell::Task<> wait_for_item() override { co_return; }

 private:
  bool opened_ = false;
  std::uint64_t next_ = 0;
};

// Passed to start_sse as the reader factory; the request is ignored.
std::unique_ptr<sse::EventStreamReader> make_endless_reader(sse::HttpRequest) {
  return std::make_unique<EndlessReader>();
}

// Counts messages without keeping them, and notes the cancel notice.
class CountingPage final : public shell::ChannelHost {
 public:
  base::Status deliver(std::uint32_t, std::string json_text) override {
    std::lock_guard guard(lock_);
    ++count_;
    // Matched by prefix, since to_json_text writes the event key first.
    if (json_text.starts_with("{\"event\":\"sse-connection-cancelled\"")) {
      cancel_notice_ = json_text;
      at_cancel_ = count_;
    }
    changed_.notify_all();
    return {};
  }
  bool wait_for_count(std::size_t n) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, patience, [&] { return count_ >= n; });
  }
  std::size_t count() {
    std::lock_guard guard(lock_);
    return count_;
  }
  std::size_t at_cancel() {
    std::lock_guard guard(lock_);
    return at_cancel_;
  }
  std::string cancel_notice() {
    std::lock_guard guard(lock_);
    return cancel_notice_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::size_t count_ = 0;
  std::size_t at_cancel_ = 0;
  std::string cancel_notice_;
};

TEST(SseStreamTask, AStopEndsAStreamWhoseReaderIsNeverIdleAndNothingFollowsTheNotice) {
  namespace asio = boost::asio;
  std::promise<void> released;
  EndlessReader::released = &released;
  shell::Runtime runtime(2);
  auto run = [&](auto task) { return asio::co_spawn(runtime.executor(), std::move(task), asio::use_future).get(); };

  sse::SseState state(runtime.executor());
  auto page = std::make_shared<CountingPage>();
  run(sse::register_listener(state, "x", shell::Channel(page, 1)));
  // The events come from the endless reader, not from this URL.
  auto started =
      run(sse::start_sse(state, sse::SseConfig{"http://127.0.0.1:9/", std::nullopt}, page, 1, &make_endless_reader));
  ASSERT_TRUE(started) << started.error().display();
  // A thousand messages show the reader is being drained before the stop.
  ASSERT_TRUE(page->wait_for_count(1000));

  run(sse::stop_sse(state, {page, 1}));
  // The reader's destructor fulfils released, showing the stream task let go of it within
  // patience.
  ASSERT_EQ(released.get_future().wait_for(patience), std::future_status::ready);
  EXPECT_EQ(page->cancel_notice(), cancelled("1"));
  EXPECT_EQ(page->count(), page->at_cancel());
}

}  // namespace
