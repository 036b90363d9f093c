// The plug-in as the page reaches it through the shell, against HTTP and
// HTTPS servers on loopback.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "fetch_page.hpp"
#include "shell/net/tls_context.hpp"

namespace {

using namespace sse_test;
using namespace http_test;
using shell::Json;

// Finds a header's value in raw request text. The key is lowercased before the comparison, so
// `name` must be given in lowercase. The value is what follows the colon with leading spaces
// skipped, and the result is empty when no line matches. For example, "X-Test: one two\r" gives
// key "x-test" and value "one two".
std::string header_of(const std::string& request, const std::string& name) {
  std::istringstream lines(request);
  std::string line;
  while (std::getline(lines, line)) {
    // getline splits only on '\n', so each CRLF line keeps its '\r', which would otherwise end up
    // in the value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    auto key = line.substr(0, colon);
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
    if (key == name) return line.substr(line.find_first_not_of(' ', colon + 1));
  }
  return {};
}

// Every TEST_P below runs twice, over HTTP and over HTTPS, through the instantiation at the end of
// the suite.
class HttpFetch : public SchemeTest {};

TEST_P(HttpFetch, InScopeRequestKeepsMethodHeadersAndBodyAndTheBodyArrivesInParts) {
  // The gate holds back the second chunk until the page has read the first, which proves the body
  // reaches the page in separate parts.
  Gate second_part;
  std::promise<std::string> received_body;
  LoopbackHttpServer server(
      [&](Exchange& exchange) {
        // The announced Content-Length says how many body bytes to read after the head.
        auto length = std::stoul(header_of(exchange.request(), "content-length"));
        received_body.set_value(exchange.read_bytes(length));
        exchange.send(
            "HTTP/1.1 201 Created\r\nX-Reply: yes\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
        exchange.send(chunk("part one"));
        // When the wait returns false, the handler stops without sending the rest of the body.
        if (!second_part.wait()) return;
        exchange.send(chunk("part two") + chunk(""));
      },
      tls());
  Page page(cache.path(), {origin(server)});
  // NUL, 255 and CR LF bytes check that a binary body passes through unchanged, with nothing cut
  // or translated.
  const std::vector<std::uint8_t> body = {0, 1, 255, '{', '}', '\r', '\n'};
  auto head = page.request("PUT", origin(server) + "/items/7?x=1",
                           Json::array({{"X-Test", "one two"}, {"Content-Type", "application/octet-stream"}}), body);
  ASSERT_TRUE(head) << head.error();
  EXPECT_EQ((*head)["status"], 201);
  EXPECT_EQ((*head)["statusText"], "Created");
  EXPECT_EQ((*head)["url"], origin(server) + "/items/7?x=1");
  // The head's headers are an array of [name, value] pairs, so the test searches for the pair as a
  // whole.
  EXPECT_NE(std::find((*head)["headers"].begin(), (*head)["headers"].end(), Json::array({"X-Reply", "yes"})),
            (*head)["headers"].end())
      << (*head)["headers"];

  // The head's rid names the response, and every body read uses it.
  auto rid = (*head)["rid"];
  auto first = page.call("fetch_read_body", {{"rid", rid}});
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(text_of(*first), "part one");
  // The gate opens only after the first read has answered, so that read could only have held "part
  // one".
  second_part.open();
  // The empty final chunk ends the body, so read_all stops after "part two".
  EXPECT_EQ(page.read_all(rid), std::vector<std::string>{"part two"});

  auto request = server.requests().at(0);
  EXPECT_TRUE(request.starts_with("PUT /items/7?x=1 HTTP/1.1\r\n")) << request;
  EXPECT_EQ(header_of(request, "x-test"), "one two");
  EXPECT_EQ(header_of(request, "content-type"), "application/octet-stream");
  // get() blocks until the handler has read the whole body.
  auto sent = received_body.get_future().get();
  EXPECT_EQ(std::vector<std::uint8_t>(sent.begin(), sent.end()), body);
  // The finished response is gone from the table.
  auto again = page.call("fetch_read_body", {{"rid", rid}});
  ASSERT_FALSE(again) << *again;
  // The failure text carries the id as its JSON dump.
  EXPECT_EQ(again.error(), "no request or response with id " + rid.dump());
}

// Larger than what the plug-in holds unread, so the transfer pauses and
// resumes as the page reads; every byte must arrive once and in order.
TEST_P(HttpFetch, ABodyLargerThanTheBufferArrivesWholeWhileThePageReadsSlowly) {
  // 3 MiB plus 17 bytes is not a multiple of any read size. The i / 4096 term makes each 4 KiB
  // block differ, so a part that is repeated, dropped or out of order changes the result.
  std::string large(3 * 1024 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>((i * 131 + i / 4096) & 0xff);
  LoopbackHttpServer server([&](Exchange& exchange) { exchange.send(reply("200 OK", {}, large)); }, tls());
  Page page(cache.path(), {origin(server)});
  auto head = page.request("GET", origin(server) + "/large");
  ASSERT_TRUE(head) << head.error();
  std::string received;
  std::size_t reads = 0;
  for (;;) {
    auto part = page.call("fetch_read_body", {{"rid", (*head)["rid"]}});
    ASSERT_TRUE(part) << part.error();
    if (part->empty()) break;
    // No single read hands over more than 256 KiB.
    ASSERT_LE(part->size(), 256u * 1024);
    received += text_of(*part);
    ++reads;
  }
  EXPECT_EQ(received.size(), large.size());
  EXPECT_TRUE(received == large);
  // 3 MiB is exactly 12 reads of 256 KiB, so the 17 extra bytes need at least a 13th read.
  EXPECT_GE(reads, 13u);
}

TEST_P(HttpFetch, UrlsOutsideTheScopeAreRefusedBeforeAnyConnectionAlsoWhenARedirectLeadsThere) {
  // The outside server is not in the page's scope, so any request that reaches it means the scope
  // check was passed by.
  LoopbackHttpServer outside([](Exchange& exchange) { exchange.send(reply("200 OK", {}, "secret")); }, tls());
  LoopbackHttpServer inside(
      [&](Exchange& exchange) {
        auto target = exchange.target();
        // /away redirects to the outside origin, /here sends a 303 to a relative path on this
        // server, and every other path ends with "final".
        if (target == "/away")
          exchange.send(reply("302 Found", "Location: " + origin(outside) + "/x\r\n"));
        else if (target == "/here")
          exchange.send(reply("303 See Other", "Location: /final?y=2\r\n"));
        else
          exchange.send(reply("200 OK", {}, "final"));
      },
      tls());
  Page page(cache.path(), {origin(inside)});

  auto direct = page.call("fetch", {{"clientConfig", {{"method", "GET"}, {"url", origin(outside) + "/x"}}}});
  ASSERT_FALSE(direct);
  // fetch itself refuses the URL, so the failure comes before any fetch_send.
  EXPECT_EQ(direct.error(), "url not allowed by the HTTP scope: " + origin(outside) + "/x");

  auto redirected = page.request("GET", origin(inside) + "/away");
  ASSERT_FALSE(redirected);
  // The refusal of the redirect target comes back as the answer to fetch_send, with the same text
  // as a direct refusal.
  EXPECT_EQ(redirected.error(), "url not allowed by the HTTP scope: " + origin(outside) + "/x");
  EXPECT_TRUE(outside.requests().empty());

  // With no redirections allowed the redirect itself is the answer, and nothing follows it.
  auto manual = page.call(
      "fetch", {{"clientConfig", {{"method", "GET"}, {"url", origin(inside) + "/away"}, {"maxRedirections", 0}}}});
  ASSERT_TRUE(manual) << manual.error();
  auto redirect = page.call("fetch_send", {{"rid", *manual}});
  ASSERT_TRUE(redirect) << redirect.error();
  EXPECT_EQ((*redirect)["status"], 302);
  // The 302 reply announces a zero-length body, so the first read is empty and no parts come back.
  EXPECT_EQ(page.read_all((*redirect)["rid"]), std::vector<std::string>{});
  EXPECT_TRUE(outside.requests().empty());

  auto followed = page.request("POST", origin(inside) + "/here", Json::array({{"Content-Type", "text/plain"}}),
                               std::vector<std::uint8_t>{'h', 'i'});
  ASSERT_TRUE(followed) << followed.error();
  EXPECT_EQ((*followed)["status"], 200);
  EXPECT_EQ((*followed)["url"], origin(inside) + "/final?y=2");
  EXPECT_EQ(page.read_all((*followed)["rid"]), std::vector<std::string>{"final"});
  auto requests = inside.requests();
  // Inside has seen four requests: /away followed, /away with no redirections, the POST to /here
  // and the GET of /final.
  ASSERT_EQ(requests.size(), 4u);
  // A 303 turns the POST into a GET without its body.
  EXPECT_TRUE(requests[3].starts_with("GET /final?y=2 HTTP/1.1\r\n")) << requests[3];
  // header_of returns an empty string when the header is missing, so this checks that the body's
  // Content-Type was not carried over.
  EXPECT_EQ(header_of(requests[3], "content-type"), "");
}

TEST_P(HttpFetch, TheHeadSaysWhetherARedirectWasFollowed) {
  LoopbackHttpServer server(
      [&](Exchange& exchange) {
        auto target = exchange.target();
        if (target == "/twice")
          exchange.send(reply("307 Temporary Redirect", "Location: /moved\r\n"));
        else if (target == "/moved")
          exchange.send(reply("301 Moved Permanently", "Location: " + origin(server) + "/plain\r\n"));
        else
          exchange.send(reply("200 OK", {}, "plain"));
      },
      tls());
  Page page(cache.path(), {origin(server)});
  struct Case {
    std::string path;
    std::optional<std::uint32_t> max_redirections;
    int status;
    std::string url_path;
    bool redirected;
  } cases[] = {
      {"/plain", std::nullopt, 200, "/plain", false},
      {"/moved", std::nullopt, 200, "/plain", true},
      {"/twice", std::nullopt, 200, "/plain", true},
      // Not followed: the redirect is the answer itself.
      {"/moved", 0, 301, "/moved", false},
  };
  for (const auto& c : cases) {
    Json config{{"method", "GET"}, {"url", origin(server) + c.path}};
    // The key is set only when the case gives a limit; otherwise the plug-in's default applies.
    if (c.max_redirections) config["maxRedirections"] = *c.max_redirections;
    auto rid = page.call("fetch", {{"clientConfig", config}});
    ASSERT_TRUE(rid) << rid.error();
    auto head = page.call("fetch_send", {{"rid", *rid}});
    ASSERT_TRUE(head) << c.path << ": " << head.error();
    EXPECT_EQ((*head)["status"], c.status) << c.path;
    EXPECT_EQ((*head)["url"], origin(server) + c.url_path) << c.path;
    EXPECT_EQ((*head)["redirected"], c.redirected) << c.path;
    // Each body is drained so that its response is finished before the next case begins.
    page.read_all((*head)["rid"]);
  }
}

// What fails inside libcurl's callbacks (here the page's answer cannot be
// handed on) ends the transfer with its text; nothing unwinds through libcurl.
TEST_P(HttpFetch, AFailureInsideACallbackEndsTheTransferWithItsText) {
  LoopbackHttpServer server([](Exchange& exchange) { exchange.send(reply("200 OK", {}, "body")); }, tls());
  Page page(cache.path(), {origin(server)});
  auto rid = page.call("fetch", {{"clientConfig", {{"method", "GET"}, {"url", origin(server) + "/x"}}}});
  ASSERT_TRUE(rid) << rid.error();
  std::promise<shell::Answer> head;
  // The answer callback is called directly so that it can throw; going through Page::call would
  // not allow that.
  page.app().invoke("plugin:http|fetch_send", {{"rid", *rid}}, {}, nullptr, [&head](shell::Answer answer) {
    head.set_value(std::move(answer));
    // The value is set before the throw, so the test still receives the head the plug-in sent.
    throw std::runtime_error("the page has gone");
  });
  auto answered = head.get_future();
  ASSERT_EQ(answered.wait_for(patience), std::future_status::ready);
  auto response = answered.get();
  ASSERT_TRUE(response) << response.error();
  // read_all turns the failure into "error: " plus its text, so the thrown message arrives as the
  // body's only part.
  EXPECT_EQ(page.read_all((*response)["rid"]), std::vector<std::string>{"error: the page has gone"});
  // The next request is carried as usual.
  auto next = page.request("GET", origin(server) + "/y");
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ(page.read_all((*next)["rid"]), std::vector<std::string>{"body"});
}

TEST_P(HttpFetch, ACancelEndsAWaitingRequestAndAWaitingRead) {
  Gate request_arrived;
  LoopbackHttpServer server(
      [&](Exchange& exchange) {
        // /body sends the head and one chunk and then nothing more. /silent never answers, so both
        // stay open until the client closes.
        if (exchange.target() == "/body")
          exchange.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunk("start"));
        else
          request_arrived.open();
        exchange.wait_for_client_close();
      },
      tls());
  Page page(cache.path(), {origin(server)});

  auto rid = page.call("fetch", {{"clientConfig", {{"method", "GET"}, {"url", origin(server) + "/silent"}}}});
  ASSERT_TRUE(rid) << rid.error();
  // send_call leaves the head pending, so a cancel can reach a request that is still waiting.
  auto head = page.send_call("fetch_send", {{"rid", *rid}});
  // Cancelling only after the server holds the request makes sure a transfer is on the wire.
  ASSERT_TRUE(request_arrived.wait());
  // The cancel uses the request's id, because no head and so no response id exists yet.
  auto cancelled = page.call("fetch_cancel", {{"rid", *rid}});
  ASSERT_TRUE(cancelled) << cancelled.error();
  ASSERT_EQ(head.wait_for(patience), std::future_status::ready);
  auto answer = head.get();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "request cancelled");

  auto streaming = page.request("GET", origin(server) + "/body");
  ASSERT_TRUE(streaming) << streaming.error();
  auto response = (*streaming)["rid"];
  EXPECT_EQ(*page.call("fetch_read_body", {{"rid", response}}),
            Json(std::vector<std::uint8_t>{'s', 't', 'a', 'r', 't'}));
  // The server sends nothing after "start", so this read stays waiting until the cancel arrives.
  auto waiting = page.send_call("fetch_read_body", {{"rid", response}});
  ASSERT_TRUE(page.call("fetch_cancel", {{"rid", response}}));
  ASSERT_EQ(waiting.wait_for(patience), std::future_status::ready);
  auto read = waiting.get();
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "request cancelled");
  // Both connections end once the transfers are taken off.
  EXPECT_TRUE(server.wait_for_closed_connections(2, patience));
}

// A read of the response id that comes before the head (the id follows the
// request's) is answered with the failure that ends the transfer, as the
// head is.
TEST_P(HttpFetch, AReadWaitingBeforeTheHeadIsAnsweredWhenTheTransferFails) {
  Gate request_arrived, hang_up;
  LoopbackHttpServer server(
      [&](Exchange&) {
        request_arrived.open();
        // The handler returns without sending anything once the gate opens, so the transfer fails
        // with no head.
        hang_up.wait();
      },
      tls());
  Page page(cache.path(), {origin(server)});
  auto rid = page.call("fetch", {{"clientConfig", {{"method", "GET"}, {"url", origin(server) + "/x"}}}});
  ASSERT_TRUE(rid) << rid.error();
  auto head = page.send_call("fetch_send", {{"rid", *rid}});
  ASSERT_TRUE(request_arrived.wait());
  // The response id is taken as one more than the request id, and the read is issued before any
  // head exists.
  auto read = page.send_call("fetch_read_body", {{"rid", rid->get<std::uint32_t>() + 1}});
  hang_up.open();
  ASSERT_EQ(head.wait_for(patience), std::future_status::ready);
  ASSERT_EQ(read.wait_for(patience), std::future_status::ready);
  auto head_answer = head.get();
  auto read_answer = read.get();
  ASSERT_FALSE(head_answer);
  ASSERT_FALSE(read_answer);
  // Both waiting calls are answered with the failure that ended the transfer.
  EXPECT_EQ(read_answer.error(), head_answer.error());
}

TEST_P(HttpFetch, CookiesAreSentAgainSavedAt0600AndSurviveARestart) {
  LoopbackHttpServer server(
      [&](Exchange& exchange) {
        if (exchange.target() == "/login") {
          exchange.send(reply("200 OK", "Set-Cookie: sid=abc123; Max-Age=3600; Path=/\r\n", "ok"));
        } else {
          exchange.send(reply("200 OK", {}, header_of(exchange.request(), "cookie")));
        }
      },
      tls());
  // The cookie file lives under the cache home, in a folder named after the identifier given to
  // http_plugin::init.
  auto file = std::filesystem::path(cache.path()) / "com.example.test" / ".cookies";
  auto file_text = [&] {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  };
  {
    Page page(cache.path(), {origin(server)});
    auto login = page.request("GET", origin(server) + "/login");
    ASSERT_TRUE(login) << login.error();
    // Saved as soon as the response that set it has arrived.
    EXPECT_NE(file_text().find("sid\tabc123"), std::string::npos) << file_text();
    EXPECT_EQ(page.read_all((*login)["rid"]), std::vector<std::string>{"ok"});
    auto echo = page.request("GET", origin(server) + "/echo");
    ASSERT_TRUE(echo) << echo.error();
    EXPECT_EQ(page.read_all((*echo)["rid"]), std::vector<std::string>{"sid=abc123"});
  }
  // The page has gone out of scope here, so its destructor has already sent the exit event.
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // Masking with 07777 drops the file-type bits and leaves only the permission and special bits.
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  // A fresh application on the same cache home has to send the cookie from the file alone.
  Page restarted(cache.path(), {origin(server)});
  auto echo = restarted.request("GET", origin(server) + "/echo");
  ASSERT_TRUE(echo) << echo.error();
  EXPECT_EQ(restarted.read_all((*echo)["rid"]), std::vector<std::string>{"sid=abc123"});
}

// The transfer thread sleeps while nothing is on the wire: a request, a cancel
// or the exit that comes then must wake it, or it waits for ever.
TEST_P(HttpFetch, WorkThatArrivesWhileIdleIsServedAndTheExitEndsTheThread) {
  Gate silent_request;
  LoopbackHttpServer server(
      [&](Exchange& exchange) {
        if (exchange.target() == "/silent") {
          silent_request.open();
          exchange.wait_for_client_close();
          return;
        }
        exchange.send(reply("200 OK", {}, exchange.target()));
      },
      tls());
  Page page(cache.path(), {origin(server)});
  // Each round finishes before the next starts, so the thread is idle whenever a new request
  // arrives.
  for (int round = 0; round < 5; ++round) {
    const std::string path = "/round/" + std::to_string(round);
    auto head = page.request("GET", origin(server) + path);
    ASSERT_TRUE(head) << "round " << round << ": " << head.error();
    EXPECT_EQ(page.read_all((*head)["rid"]), std::vector<std::string>{path});
  }

  // A cancelled transfer leaves the thread idle again; the next request still goes out.
  auto rid = page.call("fetch", {{"clientConfig", {{"method", "GET"}, {"url", origin(server) + "/silent"}}}});
  ASSERT_TRUE(rid) << rid.error();
  auto waiting = page.send_call("fetch_send", {{"rid", *rid}});
  ASSERT_TRUE(silent_request.wait());
  ASSERT_TRUE(page.call("fetch_cancel", {{"rid", *rid}}));
  ASSERT_EQ(waiting.wait_for(patience), std::future_status::ready);
  // Six closed connections: five rounds and the cancelled /silent.
  ASSERT_TRUE(server.wait_for_closed_connections(6, patience));
  auto after = page.request("GET", origin(server) + "/after-cancel");
  ASSERT_TRUE(after) << after.error();
  EXPECT_EQ(page.read_all((*after)["rid"]), std::vector<std::string>{"/after-cancel"});

  // The exit event stops the idle thread and returns.
  auto exited = std::async(std::launch::async, [&] { page.app().handle_run_event(shell::RunEvent::Exit); });
  EXPECT_EQ(exited.wait_for(patience), std::future_status::ready) << "the exit did not end the transfer thread";
}

// Threads of this process with the given name.
int threads_named(const std::string& name) {
  int count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name) ++count;
  }
  return count;
}

// libcurl, the cookies and the transfer thread wait for the first request;
// a request after the exit event is still answered.
TEST_P(HttpFetch, TheTransferThreadStartsWithTheFirstRequestAndNothingGoesOutAfterTheExit) {
  LoopbackHttpServer server([&](Exchange& exchange) { exchange.send(reply("200 OK", {}, "ok")); }, tls());
  // Threads left over from other cases may exist, so the checks compare with this count instead of
  // zero.
  const int before = threads_named("http transfers");
  {
    Page page(cache.path(), {origin(server)});
    // The cookie file is created when the application is built, before any request and before the
    // thread starts.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(cache.path()) / "com.example.test" / ".cookies"))
        << "the setup step prepares the cookie file";
    EXPECT_EQ(threads_named("http transfers"), before);
    auto head = page.request("GET", origin(server) + "/");
    ASSERT_TRUE(head) << head.error();
    // The first request starts exactly one transfer thread.
    EXPECT_EQ(threads_named("http transfers"), before + 1);
    EXPECT_EQ(page.read_all((*head)["rid"]), std::vector<std::string>{"ok"});
  }
  // Ending the application also ends its transfer thread.
  EXPECT_EQ(threads_named("http transfers"), before);

  Page exited(cache.path(), {origin(server)});
  exited.app().handle_run_event(shell::RunEvent::Exit);
  auto late = exited.request("GET", origin(server) + "/late");
  EXPECT_FALSE(late);
  // The request after the exit must fail with an answer of its own, not by running out of time.
  EXPECT_NE(late.error(), "no answer in time");
  EXPECT_EQ(threads_named("http transfers"), before) << "a transfer thread started after the exit has ended";
}

INSTANTIATE_TEST_SUITE_P(Schemes, HttpFetch, ::testing::Values(false, true),
                         [](const auto& test) { return test.param ? "https" : "http"; });

TEST(HttpsFetch, RefusesAnUntrustedCertificateAndOneForAnotherHost) {
  test_support::TempDir trusted_dir, untrusted_dir, cache;
  // The trusted authority's leaf is made with "localhost" as its name, and only this authority is
  // added to the trusted set.
  auto trusted = test_support::make_test_ca(trusted_dir.path(), {"localhost"});
  auto untrusted_ca = test_support::make_test_ca(untrusted_dir.path());
  ASSERT_TRUE(shell::net::trust_extra_ca_file(trusted.ca_cert));
  auto serve = [](Exchange& exchange) { exchange.send(reply("200 OK", {}, "x")); };
  LoopbackHttpServer untrusted(serve, TlsFiles{untrusted_ca.leaf_cert, untrusted_ca.leaf_key});
  LoopbackHttpServer wrong_host(serve, TlsFiles{trusted.leaf_cert, trusted.leaf_key});
  struct Case {
    std::string url;
    std::string reason;
  } cases[] = {
      {untrusted.url("/", "localhost"), "certificate"},
      {wrong_host.url("/", "127.0.0.1"), "127.0.0.1"},
  };
  for (const auto& c : cases) {
    // Dropping the trailing "/" from the URL leaves the origin, which becomes the page's whole
    // scope.
    Page page(cache.path(), {c.url.substr(0, c.url.size() - 1)});
    auto answer = page.request("GET", c.url);
    ASSERT_FALSE(answer) << c.url;
    EXPECT_NE(answer.error().find(c.reason), std::string::npos) << answer.error();
  }
}

}  // namespace
