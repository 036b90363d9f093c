// The plug-in driven as the page drives it, against servers on loopback.

#include "desktop.hpp"
#include "event_stream_reader.hpp"

#include <gtest/gtest.h>

#include <future>

#include "shell/app.hpp"
#include "shell/net/tls_context.hpp"
#include "sse/plugin.hpp"
#include "support/loopback_http_server.hpp"
#include "support/page_double.hpp"
#include "support/test_certificates.hpp"

namespace {

using namespace sse_test;
using shell::Answer;
using shell::Json;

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

// A one-shot signal a server script waits on, with a bound so that a failing
// test cannot hang its server.
class Gate {
 public:
  void open() { promise_.set_value(); }
  bool wait() const { return future_.wait_for(patience) == std::future_status::ready; }

 private:
  std::promise<void> promise_;
  std::shared_future<void> future_ = promise_.get_future().share();
};

class SsePlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::Builder builder;
    builder.plugin(sse::init());
    auto built = std::move(builder).build(std::make_shared<shell::AllowAll>(), 4);
    ASSERT_TRUE(built) << built.error();
    app = std::move(*built);
  }

  Answer call(std::string command, Json args, std::shared_ptr<PageChannels> host = nullptr) {
    std::promise<Answer> answer;
    auto future = answer.get_future();
    app->invoke("plugin:sse|" + command, std::move(args), {}, host ? host : page,
                [&answer](Answer a) { answer.set_value(std::move(a)); });
    if (future.wait_for(patience) != std::future_status::ready) return shell::fail("no answer");
    return future.get();
  }
  void expect_null(const Answer& answer) {
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, Json(nullptr));
  }
  void listen(std::uint32_t id, std::shared_ptr<PageChannels> host = nullptr) {
    expect_null(call("registerListener", {{"event", "x"}, {"handler", {{"$channel", id}}}}, host));
  }
  void start(std::uint32_t id, const std::string& url, Json headers = nullptr) {
    expect_null(call("start_sse", {{"config", {{"url", url}, {"headers", headers}}}, {"channelId", id}}));
  }
  void stop(std::uint32_t id) { expect_null(call("stop_sse", {{"channelId", id}})); }
  std::string next(std::uint32_t id) { return page->next(id).value_or("<nothing>"); }

  std::shared_ptr<PageChannels> page = std::make_shared<PageChannels>();
  std::unique_ptr<shell::App> app;
};

TEST_F(SsePlugin, ForwardsEveryEventBetweenOpenAndTheEndOfTheBody) {
  LoopbackHttpServer server([](Exchange& ex) {
    ex.send(event_stream_head() + "data: one\n\n: comment\nevent: tick\ndata: two\ndata: lines\n\n");
  });
  listen(7);
  start(7, server.url("/events?q=1"), Json::array({{"X-Token", "a"}, {"x-token", "b"}}));
  EXPECT_EQ(next(7), opened("0"));
  EXPECT_EQ(next(7), message("message", "one", ""));
  EXPECT_EQ(next(7), message("tick", "two\nlines", ""));
  EXPECT_EQ(next(7), failed("Stream ended", "1"));
  EXPECT_FALSE(page->next(7, 50ms));

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0], "GET /events?q=1 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                             "\r\nX-Token: a\r\nx-token: b\r\nAccept: text/event-stream\r\n\r\n");
}

TEST_F(SsePlugin, EndsWithOneErrorNoticeWhenTheResponseIsNoEventStream) {
  const struct {
    const char* name;
    std::string response;
    std::vector<std::string> messages;
  } cases[] = {
      {"not found", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n",
       {failed("Invalid status code: 404 Not Found", "0")}},
      {"status with a custom reason", "HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n",
       {failed("Invalid status code: 500 Internal Server Error", "0")}},
      {"unknown status", "HTTP/1.1 299 Odd\r\nContent-Length: 0\r\n\r\n",
       {failed("Invalid status code: 299 <unknown status code>", "0")}},
      {"plain text", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 0\r\n\r\n",
       {failed("Invalid header value: \"text/plain\"", "0")}},
      {"no content type", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", {failed("Invalid header value: \"\"", "0")}},
      {"not HTTP", "hello\r\n\r\n", {}},
      {"media type with parameters, chunked",
       "HTTP/1.1 200 OK\r\nContent-Type: Text/Event-Stream; charset=utf-8\r\nTransfer-Encoding: chunked\r\n\r\n" +
           chunk("data: a\r") + chunk("\ndata: b\r") + chunk("\r") + "0\r\n\r\n",
       {opened(), message("message", "a\nb", ""), failed("Stream ended", "1")}},
      {"body cut short", "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: 100\r\n\r\ndata: x\n\n",
       {opened(), message("message", "x", ""),
        failed("error reading response body: connection closed before the message was complete", "1")}},
      {"body that is not UTF-8", event_stream_head() + "data: ok\n\ndata: \xFF\xFE\n\ndata: late\n\n",
       {opened(), message("message", "ok", ""), failed("invalid UTF-8 in event stream", "1")}},
      {"line beyond the bound", event_stream_head() + std::string((1 << 20) + 10, 'a'),
       {opened(), failed("event stream line longer than 1048576 bytes", "1")}},
  };
  std::uint32_t id = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackHttpServer server([&](Exchange& ex) { ex.send(c.response); });
    listen(++id);
    start(id, server.url("/"));
    for (const auto& expected : c.messages) EXPECT_EQ(next(id), expected);
    if (c.messages.empty()) {
      auto only = page->next(id);
      ASSERT_TRUE(only);
      EXPECT_NE(only->find("\"event\":\"sse-event-error\""), std::string::npos) << *only;
      EXPECT_NE(only->find("\"id\":\"0\""), std::string::npos) << *only;
    }
    EXPECT_FALSE(page->next(id, 20ms));
  }
}

TEST_F(SsePlugin, StopAfterOpenCancelsTheStreamAndReleasesTheConnection) {
  LoopbackHttpServer server([](Exchange& ex) {
    ex.send(event_stream_head() + "id: 41\ndata: first\n\n");
    ex.wait_for_client_close();
  });
  listen(3);
  start(3, server.url("/"));
  EXPECT_EQ(next(3), opened());
  EXPECT_EQ(next(3), message("message", "first", "41"));
  stop(3);
  EXPECT_EQ(next(3), cancelled("1"));
  EXPECT_TRUE(server.wait_for_closed_connections(1, patience));
  stop(3);
  EXPECT_FALSE(page->next(3, 50ms));
}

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

TEST_F(SsePlugin, ASecondStartUnderARunningIdCancelsTheFirstAndKeepsTheSecond) {
  CapturedLines out(1);
  LoopbackHttpServer server([](Exchange& ex) {
    ex.send(event_stream_head() + "data: " + ex.target() + "\n\n");
    ex.wait_for_client_close();
  });
  listen(5);
  start(5, server.url("/first"));
  EXPECT_EQ(next(5), opened());
  EXPECT_EQ(next(5), message("message", "/first", ""));

  start(5, server.url("/second"));
  // The two streams' messages interleave in no fixed order.
  std::vector<std::string> got;
  for (int i = 0; i < 3; ++i) got.push_back(next(5));
  std::sort(got.begin(), got.end());
  std::vector<std::string> expected{cancelled("1"), opened("0"), message("message", "/second", "")};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected);

  // Only after the first stream's clean-up: it must have left the second's entry in place.
  ASSERT_TRUE(out.wait_for("Cleaned up SSE connection for channel_id: 5"));
  stop(5);
  EXPECT_EQ(next(5), cancelled("1"));
  EXPECT_TRUE(out.wait_for("Cleaned up SSE connection for channel_id: 5", 2));
}

TEST_F(SsePlugin, AnUnbuildableRequestIsRefusedAndLeavesTheRunningStreamAlone) {
  Gate refused;
  LoopbackHttpServer server([&](Exchange& ex) {
    ex.send(event_stream_head());
    if (refused.wait()) ex.send("data: still here\n\n");
    ex.wait_for_client_close();
  });
  listen(6);
  start(6, server.url("/"));
  EXPECT_EQ(next(6), opened());

  const Json refusals[] = {
      {{"url", "not a url"}, {"headers", nullptr}},
      {{"url", server.url("/")}, {"headers", Json::array({{"Bad Name", "v"}})}},
      {{"url", server.url("/")}, {"headers", Json::array({{"X", "a\r\nInjected: yes"}})}},
  };
  for (const auto& config : refusals) {
    auto answer = call("start_sse", {{"config", config}, {"channelId", 6}});
    ASSERT_FALSE(answer) << config;
    EXPECT_EQ(answer.error(), "expected a cloneable request");
  }
  Json too_many = Json::array();
  for (int i = 0; i < 1001; ++i) too_many.push_back({"X", "v"});
  auto answer = call("start_sse", {{"config", {{"url", server.url("/")}, {"headers", too_many}}}, {"channelId", 6}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "too many headers: 1001 given, at most 1000 allowed");

  refused.open();
  EXPECT_EQ(next(6), message("message", "still here", ""));
  stop(6);
  EXPECT_EQ(next(6), cancelled("1"));
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(SsePlugin, ReadsTheConfigArrayFormsAndRefusesBadArguments) {
  LoopbackHttpServer server([](Exchange& ex) { ex.send(event_stream_head() + "data: a\n\n"); });
  listen(8);
  expect_null(call("start_sse", {{"config", Json::array({server.url("/"), nullptr})}, {"channelId", 8}}));
  EXPECT_EQ(next(8), opened());

  const struct {
    const char* command;
    Json args;
    std::string error;
  } refusals[] = {
      {"start_sse", {{"config", Json::array({server.url("/")})}, {"channelId", 8}},
       "invalid args `config` for command `start_sse`: invalid length 1, expected struct SseConfig with 2 elements"},
      {"start_sse", {{"config", server.url("/")}, {"channelId", 8}},
       "invalid args `config` for command `start_sse`: invalid type: string \"" + server.url("/") +
           "\", expected struct SseConfig"},
      {"start_sse", {{"config", {{"url", server.url("/")}}}},
       "invalid args `channelId` for command `start_sse`: command start_sse missing required key channelId"},
      {"start_sse", {{"channelId", -1}}, "invalid args `config` for command `start_sse`: command start_sse missing required key config"},
      {"stop_sse", {{"channelId", -1}}, "invalid args `channelId` for command `stop_sse`: invalid value: integer `-1`, expected u32"},
      {"registerListener", {{"handler", {{"$channel", 1}}}},
       "invalid args `event` for command `registerListener`: command registerListener missing required key event"},
      {"removeListener", Json::object(),
       "invalid args `channelId` for command `removeListener`: command removeListener missing required key channelId"},
  };
  for (const auto& r : refusals) {
    auto answer = call(r.command, r.args);
    ASSERT_FALSE(answer) << r.args;
    EXPECT_EQ(answer.error(), r.error);
  }
  auto unknown = call("send_event", Json::object());
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "Command send_event not found");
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
  ASSERT_TRUE(out.wait_for("No listener found for channel_id: 9", 3));  // open, a, b
  listen(9);
  registered.open();
  EXPECT_EQ(next(9), message("message", "c", ""));
  expect_null(call("removeListener", {{"channelId", 9}}));
  expect_null(call("removeListener", {{"channelId", 9}}));
  EXPECT_TRUE(out.wait_for("Removed listener with channel id: 9", 2));
  stop(9);
  EXPECT_TRUE(out.wait_for("No listener found for channel_id: 9", 4));  // the cancel notice
  EXPECT_TRUE(out.wait_for("Cleaned up SSE connection for channel_id: 9"));
  EXPECT_TRUE(out.wait_for("SSE connection cancelled for channel_id: 9"));
  EXPECT_TRUE(out.wait_for("Registered listener for event: x"));
  EXPECT_FALSE(page->next(9, 20ms));
}

TEST_F(SsePlugin, ALaterListenerUnderTheSameIdReplacesTheFirst) {
  LoopbackHttpServer server([](Exchange& ex) {
    ex.send(event_stream_head() + "data: a\n\n");
    ex.wait_for_client_close();
  });
  auto other_view = std::make_shared<PageChannels>();
  listen(11);
  listen(11, other_view);
  start(11, server.url("/"));
  EXPECT_EQ(other_view->next(11).value_or(""), opened());
  EXPECT_EQ(other_view->next(11).value_or(""), message("message", "a", ""));
  stop(11);
  EXPECT_EQ(other_view->next(11).value_or(""), cancelled("1"));
  EXPECT_TRUE(page->pending(11).empty());
}

TEST_F(SsePlugin, AChannelThatRefusesMessagesCostsOnlyALine) {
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
  stop(12);
  EXPECT_TRUE(err.wait_for("Failed to send SSE event for channel_id 12: channel 12 is closed", 2));
}

TEST_F(SsePlugin, FollowsRedirectsAndDropsCredentialsToAnotherOrigin) {
  LoopbackHttpServer target([](Exchange& ex) { ex.send(event_stream_head() + "data: arrived\n\n"); });
  LoopbackHttpServer origin([&](Exchange& ex) {
    if (ex.target() == "/loop") ex.send("HTTP/1.1 302 Found\r\nLocation: /loop\r\nContent-Length: 0\r\n\r\n");
    else if (ex.target() == "/here") ex.send("HTTP/1.1 307 Temporary Redirect\r\nLocation: away\r\nContent-Length: 0\r\n\r\n");
    else if (ex.target() == "/away") ex.send("HTTP/1.1 301 Moved\r\nLocation: " + target.url("/final") + "\r\nContent-Length: 0\r\n\r\n");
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
  EXPECT_EQ(origin.requests().size(), 2u + 1u + sse::max_redirects);
}

TEST_F(SsePlugin, UnreachableServerAndUnsupportedSchemeEndTheStream) {
  std::string refused_url;
  {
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

TEST_F(SsePlugin, AHundredStreamsAtOnceAllEndCleanly) {
  CapturedLines out(1);
  constexpr std::uint32_t streams = 100;
  LoopbackHttpServer server([](Exchange& ex) {
    ex.send(event_stream_head() + "id: " + ex.target().substr(1) + "\ndata: a\n\ndata: b\n\n");
  });
  for (std::uint32_t id = 1; id <= streams; ++id) listen(1000 + id);
  for (std::uint32_t id = 1; id <= streams; ++id) start(1000 + id, server.url("/" + std::to_string(id)));
  for (std::uint32_t id = 1; id <= streams; ++id) {
    auto n = std::to_string(id);
    EXPECT_EQ(next(1000 + id), opened());
    EXPECT_EQ(next(1000 + id), message("message", "a", n));
    EXPECT_EQ(next(1000 + id), message("message", "b", n));
    EXPECT_EQ(next(1000 + id), failed("Stream ended", "1"));
  }
  for (std::uint32_t id = 1; id <= streams; ++id)
    EXPECT_TRUE(out.wait_for("Cleaned up SSE connection for channel_id: " + std::to_string(1000 + id)));
  EXPECT_TRUE(server.wait_for_closed_connections(streams, patience));
  // Every entry is gone: stopping them now produces no notice.
  for (std::uint32_t id = 1; id <= streams; ++id) stop(1000 + id);
  EXPECT_EQ(out.count("SSE connection cancelled for channel_id: 1001"), 0u);
  for (std::uint32_t id = 1; id <= streams; ++id) EXPECT_TRUE(page->pending(1000 + id).empty());
}

class SsePluginTls : public SsePlugin {
 protected:
  static void SetUpTestSuite() {
    const auto& certs = test_certificates();
    ASSERT_FALSE(certs.ca_cert.empty()) << "openssl could not make the test certificates";
    ASSERT_TRUE(shell::net::trust_extra_ca_file(certs.ca_cert));
  }
};

TEST_F(SsePluginTls, ReadsAStreamFromAServerTheTrustedAuthoritySigned) {
  const auto& certs = test_certificates();
  LoopbackHttpServer server([](Exchange& ex) { ex.send(event_stream_head() + "data: secure\n\n"); },
                            TlsFiles{certs.leaf_cert, certs.leaf_key});
  for (std::string host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    std::uint32_t id = host == "localhost" ? 21 : 22;
    listen(id);
    start(id, server.url("/", host));
    EXPECT_EQ(next(id), opened());
    EXPECT_EQ(next(id), message("message", "secure", ""));
    EXPECT_EQ(next(id), failed("Stream ended", "1"));
  }
}

TEST_F(SsePluginTls, RefusesAnUntrustedCertificateAndOneForAnotherHost) {
  const auto& certs = test_certificates();
  const struct {
    TlsFiles files;
    const char* error;
  } cases[] = {
      {{certs.rogue_cert, certs.rogue_key}, "TLS handshake failed: certificate verify failed: self-signed certificate"},
      {{certs.wrong_host_cert, certs.wrong_host_key},
       "TLS handshake failed: certificate verify failed: hostname mismatch"},
  };
  std::uint32_t id = 30;
  for (const auto& c : cases) {
    LoopbackHttpServer server([](Exchange& ex) { ex.send(event_stream_head() + "data: never\n\n"); }, c.files);
    listen(++id);
    start(id, server.url("/", "localhost"));
    EXPECT_EQ(next(id), failed(c.error, "0"));
    EXPECT_TRUE(server.requests().empty());
  }
}

}  // namespace
