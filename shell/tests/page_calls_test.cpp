// A web view's calls on their way in: long ones read on the runtime, short
// ones at once when nothing is on its way; run on the loop's thread in the
// order sent, and answered once whatever happens to their page.

#include "shell/page_calls.hpp"

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace {

using shell::Answer;
using shell::Json;
using namespace std::chrono_literals;

// The loop, run by the test's own thread. Answers poke it, as steps wake it.
class Loop {
 public:
  std::shared_ptr<shell::LoopQueue> queue = std::make_shared<shell::LoopQueue>([this] { signal(woken_); });

  void poke() { signal(poked_); }

  // Runs the queue (unless told not to) until `done` holds; false when it
  // does not within five seconds.
  template <class Done>
  bool run_until(Done done, bool run = true) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    for (;;) {
      if (run) queue->run();
      if (done()) return true;
      std::unique_lock guard(lock_);
      if (!signal_.wait_until(guard, deadline, [this] { return woken_ || poked_; })) return false;
      woken_ = poked_ = false;
    }
  }

  // Waits until a step has been posted, without running it.
  bool await_step() {
    std::unique_lock guard(lock_);
    return signal_.wait_for(guard, 5s, [this] { return woken_; });
  }

 private:
  void signal(bool& flag) {
    {
      std::lock_guard guard(lock_);
      flag = true;
    }
    signal_.notify_all();
  }

  std::mutex lock_;
  std::condition_variable signal_;
  bool woken_ = false;
  bool poked_ = false;
};

class Document final : public shell::ChannelHost {
 public:
  base::Status deliver(std::uint32_t, std::string) override { return {}; }
  bool closed() const override { return gone; }
  std::atomic<bool> gone{false};
};

// What reached the handler: each call's "n", on which thread.
struct Handled {
  std::mutex lock;
  std::vector<Json> numbers;
  std::vector<std::thread::id> threads;
};

class PageCalls : public ::testing::Test {
 protected:
  PageCalls() {
    shell::Builder builder;
    builder.plugin({"rec", [handled = handled](shell::Invocation call) {
                      if (call.command() != "note") return false;
                      std::lock_guard guard(handled->lock);
                      handled->numbers.push_back(call.args().value("n", Json()));
                      handled->threads.push_back(std::this_thread::get_id());
                      call.respond(call.args().value("n", Json()));
                      return true;
                    },
                    nullptr});
    app = std::move(*std::move(builder).build(std::make_shared<RefuseSecret>(), 1));
    calls = std::make_unique<shell::PageCalls>(*app, loop.queue);
  }

  class RefuseSecret final : public shell::Authority {
   public:
    bool allows(std::string_view, std::string_view command, const shell::CallOrigin&) const override {
      return command != "secret";
    }
  };

  // Sends `text` as a call of `document`; its answer lands in `answers[key]`.
  void send(const std::string& key, std::string text, const std::shared_ptr<Document>& document,
            std::size_t parts_before = 0, bool trusted = true) {
    auto owned = std::make_shared<const std::string>(std::move(text));
    calls->send({owned, *owned}, parts_before, {trusted, {"main", "main", "quillora://localhost/"}}, document,
                [this, key](Answer answer) {
                  {
                    std::lock_guard guard(answers_lock);
                    answers.emplace(key, std::move(answer));
                  }
                  loop.poke();
                });
  }
  std::size_t answered() {
    std::lock_guard guard(answers_lock);
    return answers.size();
  }
  Json outcome(const std::string& key) {
    std::lock_guard guard(answers_lock);
    auto it = answers.find(key);
    if (it == answers.end()) return "(no answer)";
    return it->second ? *it->second : Json({{"err", it->second.error()}});
  }

  // Holds the runtime's one thread until the returned promise is set.
  std::shared_ptr<std::promise<void>> hold_runtime() {
    auto go = std::make_shared<std::promise<void>>();
    boost::asio::post(app->handle().runtime().executor(), [released = go->get_future().share()] { released.wait(); });
    return go;
  }

  Loop loop;
  std::shared_ptr<Handled> handled = std::make_shared<Handled>();
  std::unique_ptr<shell::App> app;
  std::unique_ptr<shell::PageCalls> calls;
  std::shared_ptr<Document> page = std::make_shared<Document>();
  std::mutex answers_lock;
  std::multimap<std::string, Answer> answers;
};

std::string note(int n, const std::string& more = "") {
  return R"({"cmd":"plugin:rec|note","args":{"n":)" + std::to_string(n) + more + "}}";
}

// A call long enough to be read on the runtime.
std::string long_note(int n) { return note(n, ",\"pad\":\"" + std::string(100'000, 'x') + "\""); }

// The common call takes no hop: when nothing of the web view is on its way,
// a short call is read and run inside send, on the loop's thread; behind a
// long one it waits its turn.
TEST_F(PageCalls, AShortCallWithNothingOnItsWayRunsAtOnce) {
  auto go = hold_runtime();
  send("1", note(1), page);
  {
    std::lock_guard guard(handled->lock);
    EXPECT_EQ(handled->numbers, Json({1}));
  }
  send("2", long_note(2), page);
  send("3", note(3), page);
  {
    std::lock_guard guard(handled->lock);
    EXPECT_EQ(handled->numbers, Json({1})) << "a short call overtook a long one";
  }
  go->set_value();
  ASSERT_TRUE(loop.run_until([&] { return answered() == 3; }));
  send("4", note(4), page);
  std::lock_guard guard(handled->lock);
  EXPECT_EQ(handled->numbers, Json({1, 2, 3, 4}));
  for (auto thread : handled->threads) EXPECT_EQ(thread, std::this_thread::get_id());
}

// A big call parses for a while; the small ones behind it, and a call sent
// in parts, wait their turn, and every handler runs on the loop's thread.
TEST_F(PageCalls, CallsRunOnTheLoopsThreadInTheOrderSent) {
  std::string pad = ",\"pad\":[0";
  for (int i = 0; i < 1'000'000; ++i) pad += ",1";
  pad += "]";
  std::promise<std::thread::id> released;
  auto big = note(0, pad);
  calls->send({std::shared_ptr<const std::string>(new std::string(big),
                                                  [&](const std::string* text) {
                                                    released.set_value(std::this_thread::get_id());
                                                    delete text;
                                                  }),
               big},
              0, {true, {"main", "main", "quillora://localhost/"}}, page, [](Answer) {});
  for (int n = 1; n <= 9; ++n) send(std::to_string(n), note(n), page);
  const auto in_parts = note(10);
  for (std::size_t at = 0; at < 30; at += 10) {
    auto part = std::make_shared<const std::string>(in_parts.substr(at, 10));
    calls->hold_part({part, *part}, page);
  }
  send("10", in_parts.substr(30), page, 3);
  send("11", note(11), page);

  ASSERT_TRUE(loop.run_until([&] { return answered() == 11; })) << answered() << " answers";
  std::lock_guard guard(handled->lock);
  EXPECT_EQ(handled->numbers, Json({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  for (auto thread : handled->threads) EXPECT_EQ(thread, std::this_thread::get_id());
  EXPECT_EQ(outcome("10"), 10);
  EXPECT_NE(released.get_future().get(), std::this_thread::get_id()) << "the big call was read on the loop's thread";
}

// What is refused is answered without a step on the loop.
TEST_F(PageCalls, RefusalsAreAnsweredWithoutTheLoop) {
  const std::pair<std::string, Json> cases[] = {
      {"not json", {{"err", "the call cannot be read (not a JSON value): its arguments hold text that is not valid "
                            "JSON, such as a lone surrogate"}}},
      {R"({"args":{}})", {{"err", "the call names no command"}}},
      {R"({"cmd":"plugin:rec|secret"})", {{"err", "Command plugin:rec|secret not allowed by ACL"}}},
      {R"({"cmd":"plugin:other|note"})", {{"err", "plugin other not found"}}},
  };
  for (const auto& [text, expected] : cases) send(text, text, page);
  send("untrusted", note(1), page, 0, false);
  ASSERT_TRUE(loop.run_until([&] { return answered() == std::size(cases) + 1; }, false));
  for (const auto& [text, expected] : cases) EXPECT_EQ(outcome(text), expected) << text;
  EXPECT_EQ(outcome("untrusted"), Json({{"err", "commands are accepted only from the top-level page of a trusted origin"}}));
  loop.queue->run();
  EXPECT_TRUE(handled->numbers.empty());
}

// The last part of a call names how many came before it: a call whose parts
// did not all arrive for its document is refused, not read as something else.
TEST_F(PageCalls, ACallInPartsIsReadOnlyWhole) {
  auto other = std::make_shared<Document>();
  const auto text = note(1);
  auto hold = [&](const std::shared_ptr<Document>& document, std::string part) {
    auto owned = std::make_shared<const std::string>(std::move(part));
    calls->hold_part({owned, *owned}, document);
  };
  hold(page, text.substr(0, 5));
  send("counted one too many", text.substr(5), page, 2);
  hold(page, text.substr(0, 5));
  send("parts of another page", text.substr(5), other, 1);
  hold(page, "{\"cmd\":");
  send("a whole call after stray parts", note(2), page);
  hold(page, text.substr(0, 5));
  send("none held", text.substr(5), page, 1);
  send("whole", text.substr(5), page, 1);
  ASSERT_TRUE(loop.run_until([&] { return answered() == 5; }));
  const Json lost = {{"err", "the call arrived in parts and some were lost: it is not read"}};
  EXPECT_EQ(outcome("counted one too many"), lost);
  EXPECT_EQ(outcome("parts of another page"), lost);
  EXPECT_EQ(outcome("a whole call after stray parts"), 2);
  EXPECT_EQ(outcome("none held"), 1);
  EXPECT_EQ(outcome("whole"), lost);
}

// A call whose page goes before it is read, or after it is read and before
// it runs, never reaches its handler and is still answered once.
TEST_F(PageCalls, ACallOfAPageThatHasGoneIsNotRun) {
  const Json gone = {{"err", std::string(shell::page_call_document_gone)}};
  auto go = hold_runtime();
  send("before it is read", long_note(1), page);
  send("behind it", note(2), page);
  page->gone = true;
  go->set_value();
  ASSERT_TRUE(loop.run_until([&] { return answered() == 2; }));
  EXPECT_EQ(outcome("before it is read"), gone);
  EXPECT_EQ(outcome("behind it"), gone);

  auto later = std::make_shared<Document>();
  send("before it runs", long_note(3), later);
  ASSERT_TRUE(loop.await_step());
  later->gone = true;
  ASSERT_TRUE(loop.run_until([&] { return answered() == 3; }));
  EXPECT_EQ(outcome("before it runs"), gone);
  send("short, of a gone page", note(4), page);
  EXPECT_EQ(outcome("short, of a gone page"), gone);
  EXPECT_TRUE(handled->numbers.empty());
}

// Calls still waiting when the application shuts down are answered, and
// later ones at once.
TEST_F(PageCalls, CallsWaitingAtShutDownAreAnswered) {
  std::promise<void> running;
  boost::asio::post(app->handle().runtime().executor(), [&, context = &app->handle().runtime().context()] {
    running.set_value();
    // Ends once the shutdown has stopped the runtime, so the calls are never read.
    while (!context->stopped()) std::this_thread::yield();
  });
  running.get_future().wait();
  send("waiting", long_note(1), page);
  send("waiting", note(2), page);
  ASSERT_TRUE(app->shutdown());
  send("after", note(3), page);
  const Json shut_down = {{"err", std::string(shell::app_has_shut_down)}};
  std::lock_guard guard(answers_lock);
  ASSERT_EQ(answers.size(), 3u);
  for (const auto& [key, answer] : answers) EXPECT_EQ(answer ? *answer : Json({{"err", answer.error()}}), shut_down) << key;
}

}  // namespace
