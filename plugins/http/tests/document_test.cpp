// Requests and responses belong to the page document that made them: when it
// goes they are cancelled and released, and no other document reaches them.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "desktop/desktop.hpp"
#include "fetch_page.hpp"
#include "support/page_double.hpp"

namespace {

using namespace sse_test;
using namespace http_test;
using shell::Json;

std::size_t open_descriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// Descriptors close on the transfer thread, which says nothing when it is
// done: poll until `done` holds, at most `patience`.
template <class Condition>
bool eventually(Condition done) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

std::string file_text(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

Json get(const std::string& url) { return {{"clientConfig", {{"method", "GET"}, {"url", url}}}}; }

// More than the plug-in holds unread, so a transfer pauses on the wire until
// the page reads or its document goes. Every connection sends the one buffer.
struct LargeBody {
  std::string body = std::string(4 << 20, 'x');
  std::string head = reply_head("200 OK", body.size());
  void send(Exchange& exchange) const {
    if (exchange.send(head)) exchange.send(body);
  }
};

class HttpDocument : public SchemeTest {};

TEST_P(HttpDocument, WhatAGoneDocumentFetchedIsReleasedAndNoOtherDocumentReachesIt) {
  const LargeBody large;
  Gate silent_arrived;
  LoopbackHttpServer server(
      [&](Exchange& exchange) {
        if (exchange.target() == "/cookie") {
          exchange.send(reply("200 OK", "Set-Cookie: sid=1; Max-Age=3600; Path=/\r\n", "ok"));
        } else if (exchange.target() == "/silent") {
          silent_arrived.open();
          exchange.wait_for_client_close();
        } else {
          large.send(exchange);
        }
      },
      tls());
  Page page(cache.path(), {origin(server)});
  auto state = page.app().handle().state<http_plugin::desktop::HttpState>();
  ASSERT_TRUE(state);

  // libcurl and the transfer thread start with the first request: count from there.
  auto warm_up = page.request("GET", origin(server) + "/cookie");
  ASSERT_TRUE(warm_up) << warm_up.error();
  EXPECT_EQ(page.read_all((*warm_up)["rid"]), std::vector<std::string>{"ok"});
  ASSERT_TRUE(server.wait_for_closed_connections(1, patience));
  const auto descriptors = open_descriptors();
  const auto held = state->held();

  auto old_page = std::make_shared<PageChannels>();
  constexpr std::size_t unread = 20;
  std::vector<Json> responses;
  for (std::size_t i = 0; i < unread; ++i) {
    auto rid = page.call("fetch", get(origin(server) + "/large"), old_page);
    ASSERT_TRUE(rid) << rid.error();
    auto head = page.call("fetch_send", {{"rid", *rid}}, old_page);
    ASSERT_TRUE(head) << head.error();
    responses.push_back((*head)["rid"]);
  }
  auto unsent = page.call("fetch", get(origin(server) + "/large"), old_page);
  ASSERT_TRUE(unsent) << unsent.error();
  auto silent = page.call("fetch", get(origin(server) + "/silent"), old_page);
  ASSERT_TRUE(silent) << silent.error();
  std::atomic<int> silent_answers = 0;
  std::promise<shell::Answer> silent_head;
  page.app().invoke("plugin:http|fetch_send", {{"rid", *silent}}, {}, old_page, [&](shell::Answer answer) {
    if (++silent_answers == 1) silent_head.set_value(std::move(answer));
  });
  ASSERT_TRUE(silent_arrived.wait());
  EXPECT_EQ(old_page->releases_held(), 1u) << "one release per document, not one per request";

  // Another document can neither read, send nor cancel them...
  auto new_page = std::make_shared<PageChannels>();
  const std::pair<const char*, Json> foreign[] = {
      {"fetch_read_body", responses[0]}, {"fetch_cancel", responses[0]}, {"fetch_send", *unsent},
      {"fetch_cancel", *unsent},         {"fetch_cancel", *silent},
  };
  for (const auto& [command, rid] : foreign) {
    auto answer = page.call(command, {{"rid", rid}}, new_page);
    EXPECT_EQ(answer ? "answered" : answer.error(), "no request or response with id " + rid.dump()) << command;
  }
  // ...and took nothing from them: the first document still reads its own.
  auto part = page.call("fetch_read_body", {{"rid", responses[0]}}, old_page);
  ASSERT_TRUE(part) << part.error();
  EXPECT_FALSE(part->empty());
  EXPECT_EQ(server.requests().size(), 1 + unread + 1) << "the request another document tried to send went out";

  // The document goes (a reload).
  old_page->close();
  EXPECT_EQ(state->held(), held);
  ASSERT_EQ(silent_head.get_future().wait_for(patience), std::future_status::ready);
  EXPECT_TRUE(server.wait_for_closed_connections(1 + unread + 1, patience)) << "a connection stayed open";
  EXPECT_TRUE(eventually([&] { return open_descriptors() == descriptors; }))
      << open_descriptors() << " descriptors open, " << descriptors << " before";
  EXPECT_EQ(silent_answers, 1);
  EXPECT_EQ(old_page->releases_held(), 0u);

  // A call that still comes from the gone document keeps nothing.
  auto late = page.call("fetch", get(origin(server) + "/large"), old_page);
  EXPECT_FALSE(late) << "answered " << *late;
  EXPECT_EQ(state->held(), held);

  // The next document numbers its requests afresh and is served as before.
  auto fresh = page.call("fetch", get(origin(server) + "/cookie"), new_page);
  ASSERT_TRUE(fresh) << fresh.error();
  EXPECT_EQ(*fresh, 1);
  auto head = page.call("fetch_send", {{"rid", *fresh}}, new_page);
  ASSERT_TRUE(head) << head.error();
  EXPECT_EQ((*head)["status"], 200);

  // The exit event still writes the cookies.
  const auto cookies = std::filesystem::path(cache.path()) / "com.example.test" / ".cookies";
  std::filesystem::remove(cookies);
  page.app().handle_run_event(shell::RunEvent::Exit);
  EXPECT_NE(file_text(cookies).find("sid\t1"), std::string::npos) << file_text(cookies);
}

// Calls under way on other threads when their document goes: each is
// answered, and nothing they made stays, whichever comes first.
TEST_P(HttpDocument, CallsUnderWayWhenTheirDocumentGoesLeaveNothingBehind) {
  const LargeBody large;
  LoopbackHttpServer server([&](Exchange& exchange) { large.send(exchange); }, tls());
  Page page(cache.path(), {origin(server)});
  auto state = page.app().handle().state<http_plugin::desktop::HttpState>();
  ASSERT_TRUE(state);
  // libcurl and the transfer thread start with the first request: count from there.
  auto warm_up = page.call("fetch", get(origin(server) + "/"));
  ASSERT_TRUE(warm_up) << warm_up.error();
  ASSERT_TRUE(page.call("fetch_cancel", {{"rid", *warm_up}}));
  const auto descriptors = open_descriptors();

  std::atomic<int> unanswered = 0;
  for (std::size_t round = 0; round < 4; ++round) {
    auto document = std::make_shared<PageChannels>();
    auto answered = [&](const shell::Answer& answer) {
      if (!answer && answer.error() == "no answer in time") ++unanswered;
      return answer.has_value();
    };
    std::vector<std::future<void>> callers;
    for (int caller = 0; caller < 4; ++caller)
      callers.push_back(std::async(std::launch::async, [&] {
        for (int i = 0; i < 3; ++i) {
          auto rid = page.call("fetch", get(origin(server) + "/"), document);
          if (!answered(rid)) continue;
          auto head = page.call("fetch_send", {{"rid", *rid}}, document);
          if (answered(head)) answered(page.call("fetch_read_body", {{"rid", (*head)["rid"]}}, document));
        }
      }));
    // Each round the document goes a little later.
    const auto seen = server.requests().size();
    (void)eventually([&] { return server.requests().size() >= seen + round; });
    document->close();
    for (auto& caller : callers) EXPECT_EQ(caller.wait_for(2 * patience), std::future_status::ready);
  }
  EXPECT_EQ(unanswered, 0);
  EXPECT_EQ(state->held(), 0u);
  EXPECT_TRUE(eventually([&] { return open_descriptors() == descriptors; }))
      << open_descriptors() << " descriptors open, " << descriptors << " before";
}

INSTANTIATE_TEST_SUITE_P(Schemes, HttpDocument, ::testing::Values(false, true),
                         [](const auto& test) { return test.param ? "https" : "http"; });

}  // namespace
