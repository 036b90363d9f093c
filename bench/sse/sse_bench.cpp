// One event stream of small events (about 100 bytes each) from a loopback
// server: the rate at which the plug-in hands them to a page channel, beside
// the rate at which a bare socket read takes in the same bytes.
//
//   sse_bench [events]

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>

#include "shell/app.hpp"
#include "sse/plugin.hpp"
#include "support/loopback_http_server.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Each event is an id line, an "event: tick" line and a JSON data line, closed by the blank line
// that ends an event in the stream format; about 100 bytes per event is reserved up front.
std::string stream_body(std::size_t events) {
  std::string body;
  body.reserve(events * 100);
  char line[128];
  for (std::size_t i = 0; i < events; ++i) {
    int n = std::snprintf(line, sizeof line, "id: %zu\nevent: tick\ndata: {\"seq\":%zu,\"text\":\"%s\"}\n\n", i, i,
                          "the quick brown fox jumps over the lazy dog, twice");
    body.append(line, static_cast<std::size_t>(n));
  }
  return body;
}

// Counts messages and reports when the stream's end notice arrives.
class CountingPage final : public shell::ChannelHost {
 public:
  base::Status deliver(std::uint32_t, std::string json_text) override {
    ++messages;
    if (json_text.starts_with("{\"event\":\"sse-event-error\"")) ended.set_value();
    return {};
  }
  std::size_t messages = 0;
  // Set from deliver() when the end notice arrives, so plugin_seconds can block until the whole
  // stream has been handed over.
  std::promise<void> ended;
};

// Each plug-in command is sent through invoke and waited on through a promise, so calls run one
// after another and any failed answer ends the program with exit code 1.
double plugin_seconds(const std::string& url) {
  shell::Builder builder;
  builder.plugin(sse::init());
  auto app = std::move(*std::move(builder).build(std::make_shared<shell::AllowAll>(), 4));
  auto page = std::make_shared<CountingPage>();
  auto call = [&](const char* command, shell::Json args) {
    std::promise<shell::Answer> answer;
    app->invoke(std::string("plugin:sse|") + command, std::move(args), {}, page,
                [&](shell::Answer a) { answer.set_value(std::move(a)); });
    auto got = answer.get_future().get();
    if (!got) {
      std::cerr << command << " failed: " << got.error() << '\n';
      std::exit(1);
    }
  };
  // The handler names channel 1, the same channelId that start_sse is given below, so the stream's
  // messages reach `page`.
  call("registerListener", {{"event", "bench"}, {"handler", {{"$channel", 1}}}});
  // Timing starts only after the app is built and the listener registered, and it stops when the
  // page sees the end notice.
  auto start = Clock::now();
  call("start_sse", {{"config", {{"url", url}}}, {"channelId", 1}});
  page->ended.get_future().wait();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Times connecting, sending a minimal GET and reading until the socket reports an error, normally
// end of file once the server has sent the whole response; `bytes` counts everything read,
// response head included.
double bare_read_seconds(std::uint16_t port, std::size_t& bytes) {
  namespace asio = boost::asio;
  asio::io_context io;
  auto start = Clock::now();
  asio::ip::tcp::socket socket(io);
  socket.connect({asio::ip::make_address("127.0.0.1"), port});
  std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n";
  asio::write(socket, asio::buffer(request));
  std::vector<char> buffer(16384);
  boost::system::error_code ec;
  bytes = 0;
  while (!ec) bytes += socket.read_some(asio::buffer(buffer), ec);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t events = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 500000;
  // The response is built once, before any timing, and the server sends the same text to each
  // connection, so both measurements take in the same bytes.
  auto response = sse_test::event_stream_head() + stream_body(events);
  sse_test::LoopbackHttpServer server([&](sse_test::Exchange& ex) { ex.send(response); });

  // The plug-in prints a line per stream; keep it off the report.
  std::fflush(stdout);
  std::size_t bytes = 0;
  // The bare read runs first, then the plug-in, against the same server.
  double bare = bare_read_seconds(server.port(), bytes);
  double forwarded = plugin_seconds(server.url("/"));

  std::printf("events: %zu (%.0f bytes each)\n", events, static_cast<double>(bytes) / static_cast<double>(events));
  std::printf("bare read:        %12.0f events/s\n", static_cast<double>(events) / bare);
  std::printf("plug-in to page:  %12.0f events/s\n", static_cast<double>(events) / forwarded);
  // Dividing bare seconds by plug-in seconds gives the plug-in's event rate over the bare rate, so
  // a value below 1 means the plug-in is slower.
  std::printf("ratio (plug-in / bare read): %.3f\n", bare / forwarded);
  return 0;
}
