#include "shell/page_document.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shell/json.hpp"

namespace {

using shell::Json;

// The loop and what reached the page, without a display: batches as they are
// pushed and answers as they are given, in arrival order.
struct Page {
  std::shared_ptr<shell::LoopQueue> loop = std::make_shared<shell::LoopQueue>([] {});
  std::vector<std::string> arrived;

  std::shared_ptr<shell::PageDocument> document(const std::string& name) {
    return std::make_shared<shell::PageDocument>(loop,
                                                 [this, name](std::string batch) { arrived.push_back(name + " " + batch); });
  }
  void answer(const std::shared_ptr<shell::PageDocument>& document, const std::string& text) {
    document->post_answer([this, text] { arrived.push_back("answer " + text); });
  }
};

TEST(PageDocument, MessagesSentBeforeAnAnswerArriveBeforeItAndLaterOnesAfter) {
  Page page;
  auto doc = page.document("doc");
  ASSERT_TRUE(doc->deliver(1, "\"a\""));
  ASSERT_TRUE(doc->deliver(2, "{\"n\":1}"));
  page.answer(doc, "1");
  ASSERT_TRUE(doc->deliver(1, "\"b\""));
  page.answer(doc, "2");
  page.answer(doc, "3");
  EXPECT_TRUE(page.arrived.empty()) << "nothing reaches the page inside a send or an answer";
  page.loop->run();
  EXPECT_EQ(page.arrived, (std::vector<std::string>{"doc [[1,\"a\"],[2,{\"n\":1}]]", "answer 1", "doc [[1,\"b\"]]",
                                                    "answer 2", "answer 3"}));
}

// A command answered on the loop's own thread (the event module's emit) sends
// to the caller's listener first: the listener hears it before the answer.
TEST(PageDocument, ACommandAnsweredOnTheLoopsThreadIsAnsweredAfterItsMessages) {
  Page page;
  auto doc = page.document("doc");
  page.loop->post([&] {
    ASSERT_TRUE(doc->deliver(5, "{\"event\":\"x\"}"));
    page.answer(doc, "null");
  });
  page.loop->run();
  EXPECT_TRUE(page.arrived.empty());
  page.loop->run();
  EXPECT_EQ(page.arrived, (std::vector<std::string>{"doc [[5,{\"event\":\"x\"}]]", "answer null"}));
}

// A reload: what was queued for the old document never reaches the new one,
// whose channel 1 is another channel; the old one refuses later messages and
// releases what it held.
TEST(PageDocument, WhatWasQueuedForAReplacedDocumentNeverReachesTheNextOne) {
  Page page;
  auto old_doc = page.document("old");
  bool released = false;
  old_doc->on_close([&] { released = true; });
  ASSERT_TRUE(old_doc->deliver(1, "\"for the old page\""));
  auto held = std::make_shared<int>(0);
  std::weak_ptr<int> answer_state = held;
  old_doc->post_answer([&page, held = std::move(held)] { page.arrived.push_back("answer for the old page"); });

  old_doc->close();
  EXPECT_TRUE(released);
  auto new_doc = page.document("new");
  ASSERT_TRUE(new_doc->deliver(1, "\"for the new page\""));
  page.answer(new_doc, "new");
  EXPECT_FALSE(old_doc->deliver(1, "\"late\""));

  page.loop->run();
  EXPECT_EQ(page.arrived, (std::vector<std::string>{"new [[1,\"for the new page\"]]", "answer new"}));
  EXPECT_TRUE(answer_state.expired()) << "a dropped answer keeps what it holds";
  bool late_release = false;
  old_doc->on_close([&] { late_release = true; });
  EXPECT_TRUE(late_release) << "a release asked for after the close runs at once";
}

// Senders on several threads, each sending numbered messages and then its
// answer: every answer arrives after all of its sender's messages, and each
// sender's messages arrive in order.
TEST(PageDocument, ConcurrentSendersKeepTheirOrderAndTheirAnswersFollowTheirMessages) {
  Page page;
  auto doc = page.document("doc");
  constexpr int senders = 4, count = 500;
  std::atomic<bool> sending{true};
  std::vector<std::thread> threads;
  for (int s = 0; s < senders; ++s)
    threads.emplace_back([&, s] {
      for (int n = 0; n < count; ++n) ASSERT_TRUE(doc->deliver(static_cast<std::uint32_t>(s), std::to_string(n)));
      page.answer(doc, std::to_string(s));
    });
  std::thread loop([&] {
    while (sending) page.loop->run();
    page.loop->run();
  });
  for (auto& thread : threads) thread.join();
  sending = false;
  loop.join();

  std::vector<int> next(senders, 0);
  std::vector<bool> answered(senders, false);
  for (const auto& item : page.arrived) {
    if (item.starts_with("answer ")) {
      int s = std::stoi(item.substr(7));
      EXPECT_EQ(next[s], count) << "sender " << s << " was answered before its messages arrived";
      answered[s] = true;
      continue;
    }
    for (const auto& message : Json::parse(item.substr(4))) {
      int s = message[0];
      EXPECT_FALSE(answered[s]);
      EXPECT_EQ(message[1], next[s]++) << "sender " << s;
    }
  }
  for (int s = 0; s < senders; ++s) EXPECT_TRUE(answered[s]) << s;
}

// A long message is written into a batch of its own on the sending thread:
// the loop's thread hands it on without copying it into a larger batch, and
// it keeps its place among the messages and answers around it.
TEST(PageDocument, ALongMessageGoesInABatchOfItsOwnInItsPlace) {
  Page page;
  auto doc = page.document("doc");
  const std::string text = "\"" + std::string(shell::PageDocument::long_message, 'x') + "\"";
  ASSERT_TRUE(doc->deliver(1, "\"a\""));
  ASSERT_TRUE(doc->deliver(2, text));
  ASSERT_TRUE(doc->deliver(1, "\"b\""));
  page.answer(doc, "1");
  ASSERT_TRUE(doc->deliver(2, text));
  page.loop->run();
  EXPECT_EQ(page.arrived, (std::vector<std::string>{"doc [[1,\"a\"]]", "doc [[2," + text + "]]", "doc [[1,\"b\"]]",
                                                    "answer 1", "doc [[2," + text + "]]"}));
  doc->close();
  EXPECT_FALSE(doc->deliver(2, text)) << "a closed document took a long message";
}

}  // namespace
