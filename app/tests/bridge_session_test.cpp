// The bridge session in-process, with a plug-in made for the test.

#include "bridge_session.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

#include "asset_tables/fixture_build.hpp"
#include "assets/asset_origin_server.hpp"
#include "shell/command_table.hpp"

namespace {

using shell::Json;

// Sends "count" numbered messages to "handler" from a task of its own.
shell::Task<shell::Answer> burst(const shell::Invocation& inv) {
  // Reads the arguments in the order handler, sender, count, and returns the first failure as the
  // call's error. A call with several bad arguments is therefore answered with the error of the
  // earliest one only.
  auto channel = inv.arg<shell::Channel>("handler");
  if (!channel) co_return base::fail(channel.error());
  auto sender = inv.arg<std::uint32_t>("sender");
  if (!sender) co_return base::fail(sender.error());
  auto count = inv.arg<std::uint32_t>("count");
  if (!count) co_return base::fail(count.error());
  // Each message carries its index and the sender's number so the test can check the order per
  // sender. A failed send, such as one to a closed channel, ends the loop and becomes the call's
  // error.
  for (std::uint32_t i = 0; i < *count; ++i) {
    if (auto sent = channel->send(Json{{"n", i}, {"sender", *sender}}); !sent) co_return base::fail(sent.error());
  }
  // Answered only after every message has been sent, so a page sees the answer after the call's
  // messages.
  co_return Json(nullptr);
}

// Calls that "keep" holds where no shut-down of the application reaches.
struct Kept {
  // Guards `calls` against the plug-in's handler pushing and the test swapping the vector out.
  std::mutex lock;
  std::vector<shell::Responder> calls;
};
Kept& kept() {
  // A function-local static outlives every session and application, so the responders kept here
  // are still alive after the session is destroyed.
  static Kept held;
  return held;
}

// "drop" takes the call and lets it go unanswered; "keep" keeps it in kept().
shell::Plugin burst_plugin() {
  static const shell::CommandTable table{{"burst", &burst}};
  return {"test",
          [](shell::Invocation inv) {
            // Keeps a copy of the responder and reports the command as handled without answering
            // it.
            if (inv.command() == "keep") {
              std::lock_guard lock(kept().lock);
              kept().calls.push_back(inv.responder());
              return true;
            }
            // "drop" is reported as handled while its invocation goes out of scope unanswered; the
            // session then answers it with "the command ended without an answer".
            return inv.command() == "drop" || table.dispatch(std::move(inv));
          },
          nullptr};
}

class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    // The session writes its lines into a growing memory buffer. `buffer` and `size` only reflect
    // the writes after a flush or close.
    out = open_memstream(&buffer, &size);
    shell::Builder builder;
    builder.plugin(burst_plugin());
    // A failed build ends SetUp through the assertion before a session exists.
    auto app = std::move(builder).build(std::make_shared<shell::AllowAll>(), 4);
    ASSERT_TRUE(app);
    session = std::make_unique<bridge::BridgeSession>(std::move(*app), out, local);
  }
  void TearDown() override {
    // The session goes first so that nothing writes to the stream after fclose. The buffer is
    // freed only after fclose, since the stream owns it until then.
    session.reset();
    std::fclose(out);
    std::free(buffer);
  }
  std::vector<std::string> raw_lines() {
    // Without this flush, `buffer` and `size` would miss lines still held by the stream.
    std::fflush(out);
    std::vector<std::string> raw;
    std::istringstream in(std::string(buffer, size));
    for (std::string line; std::getline(in, line);) raw.push_back(line);
    return raw;
  }
  std::vector<Json> lines() {
    std::vector<Json> parsed;
    for (const auto& line : raw_lines()) parsed.push_back(Json::parse(line));
    return parsed;
  }

  // The same server instance is given to the session and used directly by a test to compute what
  // each path should serve.
  std::shared_ptr<const shell::LocalOriginServer> local =
      std::make_shared<assets::AssetOriginServer>(assets::fixture_build(), config::security_config().csp);

  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* out = nullptr;
  std::unique_ptr<bridge::BridgeSession> session;
};

TEST_F(Session, KeepsEachSendersOrderUnderConcurrentSenders) {
  // Opens page channel 9 before any call names it, so the bursts have somewhere to send.
  session->handle_line(R"({"channel":9})");
  constexpr int senders = 8, count = 300;
  for (int s = 0; s < senders; ++s)
    session->handle_line(Json{{"id", s},
                              {"cmd", "plugin:test|burst"},
                              {"args", {{"handler", {{"$channel", 9}}}, {"sender", s}, {"count", count}}}}
                             .dump());
  ASSERT_TRUE(session->wait_for_answers(std::chrono::seconds(20)));

  // `next[sender]` is the index expected next from that sender; operator[] starts it at zero.
  // Messages of different senders may interleave, but each sender's must arrive as 0, 1, 2 and so
  // on.
  std::map<int, int> next;
  int answers = 0;
  for (const auto& line : lines()) {
    if (line.contains("ok")) ++answers;
    if (!line.contains("message")) continue;
    ASSERT_EQ(line["channel"], 9);
    int sender = line["message"]["sender"];
    EXPECT_EQ(line["message"]["n"], next[sender]++) << "sender " << sender;
  }
  EXPECT_EQ(answers, senders);
  // Each sender must have delivered all 300 of its messages.
  for (int s = 0; s < senders; ++s) EXPECT_EQ(next[s], count);
}

TEST_F(Session, ASendToADroppedOrUnknownChannelFailsForTheSender) {
  // Channel 3 is opened then dropped, and channel 4 is never opened: call "a" and call "b" must
  // fail alike.
  session->handle_line(R"({"channel":3})");
  session->handle_line(R"({"drop":3})");
  session->handle_line(
      R"({"id":"a","cmd":"plugin:test|burst","args":{"handler":{"$channel":3},"sender":0,"count":1}})");
  session->handle_line(
      R"({"id":"b","cmd":"plugin:test|burst","args":{"handler":{"$channel":4},"sender":0,"count":1}})");
  ASSERT_TRUE(session->wait_for_answers(std::chrono::seconds(20)));
  std::map<std::string, Json> answers;
  // Answers are keyed by id because the two calls may be answered in either order; message lines
  // carry no id.
  for (const auto& line : lines())
    if (line.contains("id")) answers[line["id"]] = line;
  EXPECT_EQ(answers["a"]["err"], "channel 3 is closed");
  EXPECT_EQ(answers["b"]["err"], "channel 4 is closed");
}

TEST_F(Session, ACallLetGoUnansweredIsAnsweredWithItsRejection) {
  session->handle_line(R"({"id":1,"cmd":"plugin:test|drop"})");
  ASSERT_TRUE(session->wait_for_answers(std::chrono::seconds(20)));
  EXPECT_EQ(lines(), (std::vector<Json>{{{"id", 1}, {"err", "the command ended without an answer"}}}));
}

// The shut-down rejects the calls it could not end, each once: their holder
// letting them go later, after the session has gone, writes nothing.
TEST_F(Session, CallsStillHeldAfterTheShutDownAreRejectedByItAndOnlyThen) {
  session->handle_line(R"({"id":1,"cmd":"plugin:test|keep"})");
  session->handle_line(R"({"id":"two","cmd":"plugin:test|keep"})");
  session->handle_line(R"({"id":3,"cmd":"plugin:test|drop"})");
  // Two calls are held by "keep" and never answered, so waiting cannot succeed.
  EXPECT_FALSE(session->wait_for_answers(std::chrono::milliseconds(1)));
  // Expected order: the dropped call first, then the two held calls, rejected by the shut-down in
  // the order they were made.
  session->shutdown();
  const std::vector<Json> answered{{{"id", 3}, {"err", "the command ended without an answer"}},
                                   {{"id", 1}, {"err", "the command ended without an answer"}},
                                   {{"id", "two"}, {"err", "the command ended without an answer"}}};
  EXPECT_EQ(lines(), answered);
  // After the shut-down no call is outstanding, so even a zero wait succeeds.
  EXPECT_TRUE(session->wait_for_answers(std::chrono::milliseconds(0)));

  session.reset();
  std::vector<shell::Responder> released;
  {
    std::lock_guard lock(kept().lock);
    released.swap(kept().calls);
  }
  ASSERT_EQ(released.size(), 2u);
  // Resolving one held call and destroying the other after the session has gone must add no line
  // to the output.
  released.front().resolve(Json("late"));
  released.clear();
  EXPECT_EQ(lines(), answered);
}

TEST_F(Session, ArgumentFailuresReachThePageAsTheCallsError) {
  // Each case breaks exactly one argument. Because burst checks handler, sender and count in that
  // order, every earlier argument in a case is valid.
  struct Case {
    const char* args;
    const char* error;
  } cases[] = {
      {R"({"sender":0,"count":1})",
       "invalid args `handler` for command `burst`: command burst missing required key handler"},
      {R"({"handler":7,"sender":0,"count":1})",
       "invalid args `handler` for command `burst`: invalid type: integer `7`, expected a page channel"},
      {R"({"handler":{"$channel":1},"sender":null,"count":1})",
       "invalid args `sender` for command `burst`: invalid type: null, expected u32"},
      {R"({"handler":{"$channel":1},"sender":0,"count":"many"})",
       "invalid args `count` for command `burst`: invalid type: string \"many\", expected u32"},
  };
  // Ids run 0 to 3 in step with the cases' indices, so answers[i] is compared with cases[i].
  int id = 0;
  for (const auto& c : cases)
    session->handle_line(R"({"id":)" + std::to_string(id++) + R"(,"cmd":"plugin:test|burst","args":)" + c.args + "}");
  ASSERT_TRUE(session->wait_for_answers(std::chrono::seconds(20)));
  std::map<int, Json> answers;
  for (const auto& line : lines()) answers[line["id"].get<int>()] = line;
  for (int i = 0; i < id; ++i) EXPECT_EQ(answers[i], (Json{{"id", i}, {"err", cases[i].error}}));
}

std::string from_base64(const std::string& text) {
  // Decoded data is never longer than its Base64 text, so the text's length is enough room.
  std::string bytes(text.size(), '\0');
  int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                               reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  // EVP_DecodeBlock returns a negative length on characters outside Base64.
  if (length < 0) throw std::runtime_error("not Base64: " + text);
  // EVP_DecodeBlock counts the bytes that the padding stands for.
  std::size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
  // For example, 8 characters ending in "==" decode to 6, less 2 for the padding, which leaves 4
  // bytes.
  bytes.resize(static_cast<std::size_t>(length) - padding);
  return bytes;
}

TEST_F(Session, LocalLinesAreAnsweredWithWhatTheLocalOriginServes) {
  for (const char* path : {"/login/signin", "/assets/route-Fx7a8b9c.js", "/images/logo.png"}) {
    session->handle_line(Json{{"local", path}}.dump());
    auto served = local->serve(path);
    // The last line is this path's answer: it is written before handle_line returns, since no wait
    // precedes the read.
    const auto line = raw_lines().back();
    // Keys in the order the line promises, headers in the server's order.
    EXPECT_TRUE(line.starts_with(R"({"local":")" + std::string(path) + R"(","status":200,"headers":{"Content-Type":)"))
        << line;
    auto answer = Json::parse(line);
    EXPECT_EQ(answer["status"], 200);
    // The body travels as Base64; decoding must give back exactly the bytes the server serves.
    EXPECT_EQ(from_base64(answer["body"]), served.body) << path;
    Json headers = Json::object();
    for (const auto& [name, value] : served.headers) headers[name] = value;
    EXPECT_EQ(answer["headers"], headers) << path;
    // Among these three paths, only the sign-in page carries a Content-Security-Policy header.
    EXPECT_EQ(answer["headers"].contains("Content-Security-Policy"), std::string_view(path) == "/login/signin");
  }
}

// A server that finds nothing.
class NothingServed final : public shell::LocalOriginServer {
 public:
  shell::LocalResponse serve(std::string_view path) const override {
    // The error text names the path without its leading slash.
    return {404, {{"Content-Type", "text/plain; charset=utf-8"}}, "asset not found: " + std::string(path.substr(1))};
  }
};

// Two sessions write in turn to one stream; both end inside the block before the stream is closed
// and read.
TEST(SessionLocal, AnswersTheStatusAndErrorTextWhenNothingIsServedAndRefusesBadLines) {
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&buffer, &size);
  {
    auto app = shell::Builder().build(std::make_shared<shell::AllowAll>(), 1);
    ASSERT_TRUE(app);
    bridge::BridgeSession with(std::move(*app), out, std::make_shared<NothingServed>());
    // The quote in the path must come back escaped in both the "local" echo and the error text.
    with.handle_line(R"({"local":"/x\"y"})");
    // A non-string "local" is answered with an error alone, without echoing the path or a status.
    with.handle_line(R"({"local":7})");
    auto other = shell::Builder().build(std::make_shared<shell::AllowAll>(), 1);
    ASSERT_TRUE(other);
    // A session made without a local origin server answers every local line with "no local
    // origin".
    bridge::BridgeSession without(std::move(*other), out);
    without.handle_line(R"({"local":"/"})");
  }
  std::fclose(out);
  std::string text(buffer, size);
  std::free(buffer);
  EXPECT_EQ(text, R"({"local":"/x\"y","status":404,"error":"asset not found: x\"y"})"
                  "\n"
                  R"({"error":"\"local\" must be a string"})"
                  "\n"
                  R"({"error":"no local origin"})"
                  "\n");
}

}  // namespace
