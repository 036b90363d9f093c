// The plug-in as the page reaches it: through the page bridge process, against
// HTTP and HTTPS servers on loopback.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>

#include "support/gate.hpp"
#include "support/loopback_http_server.hpp"
#include "test_support/bridge_process.hpp"
#include "test_support/subprocess.hpp"
#include "test_support/test_ca.hpp"

namespace {

using namespace sse_test;
using shell::Json;
using test_support::BridgeProcess;

// Builds the JSON the page is expected to receive; the id is always passed as a string, with ""
// for events that had no id.
Json message(std::string_view event, std::string_view data, std::string_view id) {
  return {{"event", event}, {"data", data}, {"id", id}};
}
// The notice a stream sends once its response is accepted, before any event; the tests expect id
// "0" on it.
Json opened(std::string_view id = "0") { return message("open", "Connection opened", id); }
// Error notices put "SSE error: " before the text; these tests expect id "0" when the stream
// failed before opening and "1" after it opened.
Json failed(std::string_view text, std::string_view id) {
  return message("sse-event-error", "SSE error: " + std::string(text), id);
}
// Cancel notices follow the same id rule as error notices.
Json cancelled(std::string_view id) { return message("sse-connection-cancelled", "SSE connection was cancelled", id); }
const Json null_answer{{"ok", nullptr}};

// One page-bridge per test suite; each test uses channel ids of its own.
class SseThroughBridge : public ::testing::Test {
 protected:
  // The bridge trusts "trusted" and "other_host" but not "untrusted"; other_host's certificate is
  // made for other.example, so it verifies but fits neither loopback name.
  static void SetUpTestSuite() {
    dir = new test_support::TempDir();
    auto folder = [](const char* name) {
      auto path = dir->path() + "/" + name;
      std::filesystem::create_directories(path);
      return path;
    };
    trusted = test_support::make_test_ca(folder("trusted"));
    untrusted = test_support::make_test_ca(folder("untrusted"));
    other_host = test_support::make_test_ca(folder("other"), {"other.example"});
    bridge = new BridgeProcess({"--trust-ca", trusted.ca_cert, "--trust-ca", other_host.ca_cert});
  }
  static void TearDownTestSuite() {
    EXPECT_EQ(bridge->finish(), 0);
    delete bridge;
    delete dir;
  }

  // The listener is registered under the channel id; messages reach it whatever their event name,
  // as the "message" and "open" events below show.
  void listen(std::uint32_t id) {
    bridge->create_channel(id);
    EXPECT_EQ(bridge->call("plugin:sse|registerListener", {{"event", "x"}, {"handler", {{"$channel", id}}}}),
              null_answer);
  }
  // Returns the raw answer so refusals can be checked; the overload below expects success.
  Json start(std::uint32_t id, const Json& config) {
    return bridge->call("plugin:sse|start_sse", {{"config", config}, {"channelId", id}});
  }
  void start(std::uint32_t id, const std::string& url, Json headers = nullptr) {
    EXPECT_EQ(start(id, Json{{"url", url}, {"headers", headers}}), null_answer);
  }
  void stop(std::uint32_t id) { EXPECT_EQ(bridge->call("plugin:sse|stop_sse", {{"channelId", id}}), null_answer); }
  // Waits up to patience; "<nothing>" makes a missing message fail the comparison with readable
  // output.
  Json next(std::uint32_t id) { return bridge->next_message(id, patience).value_or("<nothing>"); }
  // True when no message arrives within 50 ms, used to show a stream has said all it will.
  bool quiet(std::uint32_t id) { return !bridge->next_message(id, 50ms); }

  static inline test_support::TempDir* dir = nullptr;
  static inline test_support::TestCa trusted, untrusted, other_host;
  static inline BridgeProcess* bridge = nullptr;
};

TEST_F(SseThroughBridge, TwoEventsThenTheEndOfTheBody) {
  LoopbackHttpServer server(
      [](Exchange& ex) { ex.send(event_stream_head() + "data: one\n\nevent: tick\ndata: two\ndata: lines\n\n"); });
  listen(1);
  // Duplicate names are sent as given and in order, and Accept is added after them, as the request
  // check below shows.
  start(1, server.url("/events?q=1"), Json::array({{"X-Dup", "a"}, {"X-Dup", "b"}, {"Accept-Language", "zh"}}));
  EXPECT_EQ(next(1), opened("0"));
  EXPECT_EQ(next(1), message("message", "one", ""));
  EXPECT_EQ(next(1), message("tick", "two\nlines", ""));
  // The body ends after two events: the stream reports this as an error, with id "1" since it had
  // opened.
  EXPECT_EQ(next(1), failed("Stream ended", "1"));
  EXPECT_TRUE(quiet(1));

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The exact request: the target with its query, Host with the port, the caller's headers, then
  // Accept; no other header is added.
  EXPECT_EQ(requests[0], "GET /events?q=1 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                             "\r\nX-Dup: a\r\nX-Dup: b\r\nAccept-Language: zh\r\nAccept: text/event-stream\r\n\r\n");
}

// Error texts take the reason phrase from the status code, not from the server, so "500 Oops"
// reads Internal Server Error and an unregistered 299 reads unknown.
TEST_F(SseThroughBridge, ResponsesThatAreNoUsableEventStream) {
  const struct {
    const char* name;
    // Raw bytes the server writes. The line case sends (1 << 20) + 10 = 1048586 bytes with no line
    // end, past the 1048576-byte bound. The head and chunk-extension cases each send 3 << 20
    // filler bytes.
    std::string response;
    // The full sequence expected; quiet() afterwards proves nothing follows, such as the "late"
    // event after the bad UTF-8.
    std::vector<Json> messages;
  } cases[] = {
      {"not found",
       "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n",
       {failed("Invalid status code: 404 Not Found", "0")}},
      {"reason phrase of the status, not the server's",
       "HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n",
       {failed("Invalid status code: 500 Internal Server Error", "0")}},
      {"unknown status",
       "HTTP/1.1 299 Odd\r\nContent-Length: 0\r\n\r\n",
       {failed("Invalid status code: 299 <unknown status code>", "0")}},
      {"plain text",
       "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 0\r\n\r\n",
       {failed("Invalid header value: \"text/plain\"", "0")}},
      {"no content type", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", {failed("Invalid header value: \"\"", "0")}},
      {"interim responses before the stream",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n" + event_stream_head() +
           "data: a\n\n",
       {opened(), message("message", "a", ""), failed("Stream ended", "1")}},
      {"not HTTP", "hello\r\n\r\n", {failed("error reading response: bad version", "0")}},
      {"media type with parameters, chunked",
       "HTTP/1.1 200 OK\r\nContent-Type: Text/Event-Stream; charset=utf-8\r\nTransfer-Encoding: chunked\r\n\r\n" +
           chunk("data: a\r") + chunk("\ndata: b\r") + chunk("\r") + "0\r\n\r\n",
       {opened(), message("message", "a\nb", ""), failed("Stream ended", "1")}},
      {"body cut short",
       "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: 100\r\n\r\ndata: x\n\n",
       {opened(), message("message", "x", ""),
        failed("error reading response body: connection closed before the message was complete", "1")}},
      {"body that is not UTF-8",
       event_stream_head() + "data: ok\n\ndata: \xFF\xFE\n\ndata: late\n\n",
       {opened(), message("message", "ok", ""), failed("invalid UTF-8 in event stream", "1")}},
      {"line beyond the bound",
       event_stream_head() + std::string((1 << 20) + 10, 'a'),
       {opened(), failed("event stream line longer than 1048576 bytes", "1")}},
      {"endless response head",
       "HTTP/1.1 200 OK\r\nX-Filler: " + std::string(3 << 20, 'h'),
       {failed("error reading response: header limit exceeded", "0")}},
      {"endless chunk extension",
       "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n5;" +
           std::string(3 << 20, 'e'),
       {opened(), failed("error reading response body: response element longer than 1048576 bytes", "1")}},
  };
  // Channel ids from 101 upward keep these cases apart from other tests, and ++id gives each case
  // its own channel.
  std::uint32_t id = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackHttpServer server([&](Exchange& ex) { ex.send(c.response); });
    listen(++id);
    start(id, server.url("/"));
    for (const auto& expected : c.messages) EXPECT_EQ(next(id), expected);
    EXPECT_TRUE(quiet(id));
  }
}

// A stop after the open yields one cancel notice with id "1" and closes the connection; a second
// stop still answers null and sends nothing.
TEST_F(SseThroughBridge, StopAfterOpenCancelsAndASecondStopChangesNothing) {
  LoopbackHttpServer server([](Exchange& ex) {
    ex.send(event_stream_head() + "id: 41\ndata: first\n\n");
    // Holds the connection open, so only the stop can end the stream.
    ex.wait_for_client_close();
  });
  listen(2);
  start(2, server.url("/"));
  EXPECT_EQ(next(2), opened());
  EXPECT_EQ(next(2), message("message", "first", "41"));
  stop(2);
  EXPECT_EQ(next(2), cancelled("1"));
  EXPECT_TRUE(server.wait_for_closed_connections(1, patience));
  stop(2);
  EXPECT_TRUE(quiet(2));
}

// Starting again under a running id replaces the first stream. The first stream's cancel and the
// second's open may interleave, so the three messages are compared as sorted sets.
TEST_F(SseThroughBridge, ASecondStartUnderARunningIdCancelsOnlyTheFirst) {
  LoopbackHttpServer server([](Exchange& ex) {
    ex.send(event_stream_head() + "data: " + ex.target() + "\n\n");
    ex.wait_for_client_close();
  });
  listen(3);
  start(3, server.url("/first"));
  EXPECT_EQ(next(3), opened());
  EXPECT_EQ(next(3), message("message", "/first", ""));

  start(3, server.url("/second"));
  std::vector<Json> got{next(3), next(3), next(3)};
  std::vector<Json> expected{cancelled("1"), opened("0"), message("message", "/second", "")};
  std::sort(got.begin(), got.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected);

  // The first stream releases its connection after its clean-up, which must
  // have left the second stream's entry in place for this stop to find.
  ASSERT_TRUE(server.wait_for_closed_connections(1, patience));
  stop(3);
  EXPECT_EQ(next(3), cancelled("1"));
}

// A refused start answers with an error and touches neither the running stream nor the server, so
// the first request stays the only one.
TEST_F(SseThroughBridge, AnUnbuildableRequestLeavesTheRunningStreamAlone) {
  Gate refused;
  LoopbackHttpServer server([&](Exchange& ex) {
    ex.send(event_stream_head());
    // The late event proves the first stream still reads after the refusals.
    if (refused.wait()) ex.send("data: still here\n\n");
    ex.wait_for_client_close();
  });
  listen(4);
  start(4, server.url("/"));
  EXPECT_EQ(next(4), opened());

  const Json unbuildable{{"err", "expected a cloneable request"}};
  // A bad URL, a header name with a space and a value carrying CR LF are all refused with the same
  // text.
  EXPECT_EQ(start(4, Json{{"url", "not a url"}, {"headers", nullptr}}), unbuildable);
  EXPECT_EQ(start(4, Json{{"url", server.url("/")}, {"headers", Json::array({{"Bad Name", "v"}})}}), unbuildable);
  EXPECT_EQ(start(4, Json{{"url", server.url("/")}, {"headers", Json::array({{"X", "a\r\nInjected: yes"}})}}),
            unbuildable);
  Json too_many = Json::array();
  // 1001 headers is one over the limit of 1000 named in the error.
  for (int i = 0; i < 1001; ++i) too_many.push_back({"X", "v"});
  EXPECT_EQ(start(4, Json{{"url", server.url("/")}, {"headers", too_many}}),
            (Json{{"err", "too many headers: 1001 given, at most 1000 allowed"}}));

  refused.open();
  EXPECT_EQ(next(4), message("message", "still here", ""));
  stop(4);
  EXPECT_EQ(next(4), cancelled("1"));
  EXPECT_EQ(server.requests().size(), 1u);
}

// config may also be an array of [url, headers]; an array with only one element is refused, as the
// first refusal below shows.
TEST_F(SseThroughBridge, ConfigArrayFormsAndArgumentErrors) {
  LoopbackHttpServer server([](Exchange& ex) { ex.send(event_stream_head() + "data: a\n\n"); });
  listen(5);
  EXPECT_EQ(start(5, Json::array({server.url("/"), nullptr})), null_answer);
  EXPECT_EQ(next(5), opened());
  EXPECT_EQ(next(5), message("message", "a", ""));
  EXPECT_EQ(next(5), failed("Stream ended", "1"));

  const struct {
    const char* command;
    Json args;
    std::string error;
  } refusals[] = {
      {"start_sse",
       {{"config", Json::array({server.url("/")})}, {"channelId", 5}},
       "invalid args `config` for command `start_sse`: invalid length 1, expected struct SseConfig with 2 elements"},
      {"start_sse",
       {{"config", 7}, {"channelId", 5}},
       "invalid args `config` for command `start_sse`: invalid type: integer `7`, expected struct SseConfig"},
      {"start_sse",
       {{"config", {{"url", server.url("/")}}}},
       "invalid args `channelId` for command `start_sse`: command start_sse missing required key channelId"},
      {"stop_sse",
       {{"channelId", -1}},
       "invalid args `channelId` for command `stop_sse`: invalid value: integer `-1`, expected u32"},
      {"registerListener",
       {{"handler", {{"$channel", 5}}}},
       "invalid args `event` for command `registerListener`: command registerListener missing required key event"},
      {"removeListener", Json::object(),
       "invalid args `channelId` for command `removeListener`: command removeListener missing required key channelId"},
  };
  // Each refusal is answered as an error naming the command and argument; none starts a stream, so
  // channel 5 stays quiet.
  for (const auto& r : refusals)
    EXPECT_EQ(bridge->call(std::string("plugin:sse|") + r.command, r.args), (Json{{"err", r.error}})) << r.args;
  EXPECT_TRUE(quiet(5));
}

TEST_F(SseThroughBridge, EventsForAnIdWithoutAListenerAreDroppedAndTheStreamRunsOn) {
  Gate registered;
  LoopbackHttpServer server([&](Exchange& ex) {
    ex.send(event_stream_head() + "data: a\n\n");
    if (registered.wait()) ex.send("data: b\n\n");
    ex.wait_for_client_close();
  });
  // start comes before listen here, so early messages may find no listener; the gate holds "b"
  // back until registration so that it must be delivered.
  start(6, server.url("/"));
  listen(6);
  registered.open();
  // "open" and "a" may or may not have found the listener; "b" must, and the
  // dropped messages must not have disturbed the notice numbering.
  Json got = next(6);
  while (got != message("message", "b", "") && got != "<nothing>") got = next(6);
  // The loop skips whatever early messages did arrive and stops at "<nothing>", so a missing "b"
  // still ends it.
  EXPECT_EQ(got, message("message", "b", ""));
  stop(6);
  // The cancel notice still carries "1": the dropped messages did not change the numbering.
  EXPECT_EQ(next(6), cancelled("1"));
  EXPECT_EQ(bridge->call("plugin:sse|removeListener", {{"channelId", 6}}), null_answer);
  EXPECT_TRUE(server.wait_for_closed_connections(1, patience));
}

// A CR ending one read and the LF starting the next must make one line end. Read as two, the LF
// would be an empty line, and "a" and "b" would fall into separate events.
TEST_F(SseThroughBridge, ALineEndSplitBetweenTwoReads) {
  Gate first_read;
  LoopbackHttpServer server([&](Exchange& ex) {
    ex.send(event_stream_head() + "data: x\n\ndata: a\r");
    // Sent only after the page has seen "x", so the CR is sure to have ended an earlier read.
    if (first_read.wait()) ex.send("\ndata: b\r\n\r\n");
  });
  listen(7);
  start(7, server.url("/"));
  EXPECT_EQ(next(7), opened());
  // "x" arriving shows the read that ended in CR has been taken.
  EXPECT_EQ(next(7), message("message", "x", ""));
  first_read.open();
  EXPECT_EQ(next(7), message("message", "a\nb", ""));
  EXPECT_EQ(next(7), failed("Stream ended", "1"));
}

// Each authority's certificate serves the same stream over TLS, reached both as localhost and as
// 127.0.0.1.
TEST_F(SseThroughBridge, TlsWithTheTrustedAuthorityAndWithout) {
  const struct {
    const char* name;
    test_support::TestCa* files;
    std::vector<Json> messages;
  } cases[] = {
      {"trusted", &trusted, {opened(), message("message", "secure", ""), failed("Stream ended", "1")}},
      {"unknown authority",
       &untrusted,
       {failed("TLS handshake failed: certificate verify failed: unable to get local issuer certificate", "0")}},
      {"certificate for another host", &other_host, {}},
  };
  // Ids from 201 keep these cases apart from others; each host in each case gets its own channel.
  std::uint32_t id = 200;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackHttpServer server([](Exchange& ex) { ex.send(event_stream_head() + "data: secure\n\n"); },
                              TlsFiles{c.files->leaf_cert, c.files->leaf_key});
    for (std::string host : {"localhost", "127.0.0.1"}) {
      listen(++id);
      start(id, server.url("/", host));
      // The mismatch text depends on whether the URL named a host or an IP address; after it this
      // case expects nothing, so its list is empty.
      if (c.files == &other_host) {
        auto mismatch = host == "localhost" ? "hostname mismatch" : "IP address mismatch";
        EXPECT_EQ(next(id), failed(std::string("TLS handshake failed: certificate verify failed: ") + mismatch, "0"));
      }
      for (const auto& expected : c.messages) EXPECT_EQ(next(id), expected) << host;
    }
  }
}

TEST_F(SseThroughBridge, AHundredStreamsAtOnceAllEndCleanly) {
  constexpr std::uint32_t streams = 100;
  constexpr std::uint32_t base = 1000;
  LoopbackHttpServer server(
      [](Exchange& ex) { ex.send(event_stream_head() + "id: " + ex.target().substr(1) + "\ndata: a\n\ndata: b\n\n"); });
  // Listeners come first, so no stream's opening messages are dropped.
  for (std::uint32_t i = 1; i <= streams; ++i) listen(base + i);
  std::vector<int> calls;
  // All start calls are sent before any answer is awaited, so the streams run at the same time.
  for (std::uint32_t i = 1; i <= streams; ++i)
    calls.push_back(bridge->send_call(
        "plugin:sse|start_sse", {{"config", {{"url", server.url("/" + std::to_string(i))}}}, {"channelId", base + i}}));
  for (int call : calls) EXPECT_EQ(bridge->answer(call), null_answer);
  for (std::uint32_t i = 1; i <= streams; ++i) {
    auto n = std::to_string(i);
    EXPECT_EQ(next(base + i), opened());
    EXPECT_EQ(next(base + i), message("message", "a", n));
    EXPECT_EQ(next(base + i), message("message", "b", n));
    EXPECT_EQ(next(base + i), failed("Stream ended", "1"));
  }
  EXPECT_TRUE(server.wait_for_closed_connections(streams, patience));
  // Every stream removed its own entry: stopping them now sends nothing.
  for (std::uint32_t i = 1; i <= streams; ++i) stop(base + i);
  // The first check waits 50 ms; the others then look without waiting.
  EXPECT_TRUE(quiet(base + 1));
  for (std::uint32_t i = 2; i <= streams; ++i) EXPECT_FALSE(bridge->next_message(base + i, 0ms)) << i;
}

}  // namespace
