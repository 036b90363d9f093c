/*
 * Checks the event-stream parser and the UTF-8 validator. feed_in_pieces feeds one parser piece by
 * piece and collects the events and the first error. expect_same_in_every_split repeats that for
 * many cut patterns and compares the results through show(). The table tests cover field handling
 * and dispatch. The refusal tests use small limits and also check that a failed parser keeps
 * failing, and one test drives CR and LF across separate reads by hand.
 */
#include "event_stream_parser.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using sse::EventStreamParser;
using sse::StreamEvent;
using Events = std::vector<StreamEvent>;
using namespace std::string_literals;

// The result of one run: every event dispatched before any failure, and the first error text,
// which stays empty when every feed succeeded.
struct Outcome {
  Events events;
  std::string error;
};

// `cuts` are ascending offsets into `body`: with body "abcde" and cuts {2,4} the parser sees "ab",
// then "cd", then "e". Once a feed fails no later piece is fed, so the outcome reflects the stream
// only up to the first failure.
Outcome feed_in_pieces(std::string_view body, const std::vector<std::size_t>& cuts,
                       EventStreamParser::Limits limits = {}) {
  EventStreamParser parser(limits);
  Outcome out;
  std::size_t from = 0;
  auto feed = [&](std::string_view piece) {
    if (!out.error.empty()) return;
    auto status = parser.feed(piece, out.events);
    if (!status) out.error = status.error();
  };
  for (auto cut : cuts) {
    feed(body.substr(from, cut - from));
    from = cut;
  }
  feed(body.substr(from));
  return out;
}

// Flattens events as [event|data|id] so that a mismatch prints readably; {"message","a",""}
// becomes "[message|a|]".
std::string show(const Events& events) {
  std::string text;
  for (const auto& e : events) text += "[" + e.event + "|" + e.data + "|" + e.id + "]";
  return text;
}

// Every case is fed whole, one byte at a time and cut in two at every
// position: a line end or byte-order mark split across reads must not change
// what comes out.
void expect_same_in_every_split(std::string_view body, const Outcome& expected, EventStreamParser::Limits limits = {}) {
  // Starts with the empty cut list, which feeds the whole body at once. For a body of n bytes the
  // runs are the whole body, each of the n-1 single cuts, and all n-1 cuts together, so "ab\n" is
  // fed as {}, {1}, {2} and {1,2}.
  std::vector<std::vector<std::size_t>> splits{{}};
  std::vector<std::size_t> bytewise;
  for (std::size_t i = 1; i < body.size(); ++i) {
    bytewise.push_back(i);
    splits.push_back({i});
  }
  splits.push_back(bytewise);
  for (const auto& cuts : splits) {
    auto got = feed_in_pieces(body, cuts, limits);
    // Names the cut pattern in the failure message so that a mismatch that depends on the split
    // can be located.
    std::string where = cuts.size() == 1 ? "cut at " + std::to_string(cuts[0]) : std::to_string(cuts.size()) + " cuts";
    EXPECT_EQ(show(got.events), show(expected.events)) << where;
    EXPECT_EQ(got.error, expected.error) << where;
  }
}

struct Case {
  const char* name;
  std::string body;
  Events events;
};

TEST(EventStreamParser, FollowsTheEventStreamRules) {
  // Each expected event lists its event name, data and id in that order; an event with no event
  // field comes out named "message".
  const Case cases[] = {
      {"two events, LF", "data: one\n\ndata: two\n\n", {{"message", "one", ""}, {"message", "two", ""}}},
      {"CRLF and CR line ends",
       "data: a\r\n\r\ndata: b\r\rdata: c\r\n\n",
       {{"message", "a", ""}, {"message", "b", ""}, {"message", "c", ""}}},
      {"named event", "event: tick\ndata: 1\n\n", {{"tick", "1", ""}}},
      {"name does not carry over", "event: tick\ndata: 1\n\ndata: 2\n\n", {{"tick", "1", ""}, {"message", "2", ""}}},
      {"data lines joined with LF", "data: a\ndata:b\ndata\n\n", {{"message", "a\nb\n", ""}}},
      {"only one leading space dropped", "data:  two spaces\n\n", {{"message", " two spaces", ""}}},
      {"value split at the first colon", "data: a:b: c\n\n", {{"message", "a:b: c", ""}}},
      {"comments ignored", ": hello\n:\ndata: x\n: mid\n\n", {{"message", "x", ""}}},
      {"no dispatch without data", "event: e\nid: 3\n\n", {}},
      {"empty data not dispatched", "data:\n\n", {}},
      {"unterminated event dropped", "data: a\n\ndata: b\n", {{"message", "a", ""}}},
      {"id kept for later events",
       "id: 7\ndata: a\n\ndata: b\n\nid\ndata: c\n\n",
       {{"message", "a", "7"}, {"message", "b", "7"}, {"message", "c", ""}}},
      {"id of an event without data still counts", "id: 5\n\ndata: a\n\n", {{"message", "a", "5"}}},
      {"id holding NUL ignored",
       "id: 1\ndata: a\n\nid: 2\0x\ndata: b\n\n"s,
       {{"message", "a", "1"}, {"message", "b", "1"}}},
      {"retry and unknown fields ignored", "retry: 1000\nfoo: bar\ndata: a\n\n", {{"message", "a", ""}}},
      {"field names are case-sensitive", "Data: a\nDATA: b\ndata: c\n\n", {{"message", "c", ""}}},
      {"leading byte-order mark dropped",
       "\xEF\xBB\xBF"
       "data: a\n\n",
       {{"message", "a", ""}}},
      {"second byte-order mark kept",
       "\xEF\xBB\xBF\xEF\xBB\xBF"
       "data: a\n\ndata: b\n\n",
       {{"message", "b", ""}}},
      {"events named like the plug-in's notices",
       "event: open\ndata: x\n\nevent: sse-event-error\ndata: y\n\n",
       {{"open", "x", ""}, {"sse-event-error", "y", ""}}},
      {"UTF-8 text",
       "data: \xE4\xBD\xA0\xE5\xA5\xBD \xF0\x9F\x98\x80\n\n",
       {{"message", "\xE4\xBD\xA0\xE5\xA5\xBD \xF0\x9F\x98\x80", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every valid case expects an empty error, so an error in any split also fails the case.
    expect_same_in_every_split(c.body, {c.events, ""});
  }
}

TEST(EventStreamParser, RefusesBrokenStreamsAndStaysFailed) {
  // The expected error texts fix these limits at 16 bytes per line and 24 bytes of joined data per
  // event. In the data case each line is exactly 16 bytes, so only the data limit trips: 10 + 1 +
  // 10 is 21, and the third line brings it to 32.
  EventStreamParser::Limits small{16, 24};
  const struct {
    const char* name;
    std::string body;
    Events events;
    std::string error;
  } cases[] = {
      {"invalid UTF-8", "data: ok\n\ndata: \xC3\x28\n\n", {{"message", "ok", ""}}, "invalid UTF-8 in event stream"},
      {"overlong encoding", "data: \xC0\xAF\n\n", {}, "invalid UTF-8 in event stream"},
      {"surrogate", "data: \xED\xA0\x80\n\n", {}, "invalid UTF-8 in event stream"},
      {"broken byte-order mark",
       "\xEF\xBB"
       "data: a\n\n",
       {},
       "invalid UTF-8 in event stream"},
      {"line beyond the bound",
       "data: a\n\ndata: 0123456789abcdef\n",
       {{"message", "a", ""}},
       "event stream line longer than 16 bytes"},
      {"unterminated line beyond the bound", std::string(40, 'x'), {}, "event stream line longer than 16 bytes"},
      {"data beyond the bound",
       "data: 0123456789\ndata: 0123456789\ndata: 0123456789\n\n",
       {},
       "event data longer than 24 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_same_in_every_split(c.body, {c.events, c.error}, small);
  }

  // After one failed feed, a later well-formed chunk is refused with the same first error and adds
  // no event.
  EventStreamParser parser(small);
  Events events;
  ASSERT_FALSE(parser.feed("data: \xFF\n", events));
  auto again = parser.feed("data: fine\n\n", events);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "invalid UTF-8 in event stream");
  EXPECT_TRUE(events.empty());
}

TEST(EventStreamParser, CarriageReturnAtTheEndOfOneReadAndLineFeedAtTheStartOfTheNext) {
  EventStreamParser parser;
  Events events;
  // A CR at the end of a read ends the line at once, and the parser must remember it so that a
  // following LF is not taken as a second, blank line.
  ASSERT_TRUE(parser.feed("data: a\r", events));
  ASSERT_TRUE(parser.feed("\ndata: b\r", events));
  // The LF here closes the CR of the previous read, so no blank line yet.
  ASSERT_TRUE(parser.feed("\n", events));
  EXPECT_TRUE(events.empty());
  // Only this CRLF is a blank line, so both data lines are joined into one event.
  ASSERT_TRUE(parser.feed("\r\n", events));
  EXPECT_EQ(show(events), "[message|a\nb|]");
}

// Each rejected sequence is checked on its own, and PrintToString shows its bytes escaped if the
// check fails.
TEST(Utf8, AcceptsWellFormedAndRefusesIllFormedText) {
  EXPECT_TRUE(sse::is_valid_utf8(""));
  EXPECT_TRUE(sse::is_valid_utf8("plain \xC2\xA9 \xEF\xBF\xBD \xF4\x8F\xBF\xBF"));
  for (std::string_view bad :
       {"\x80", "\xC2", "\xE0\x80\x80", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xC1\xBF", "\xE2\x82"}) {
    EXPECT_FALSE(sse::is_valid_utf8(bad)) << testing::PrintToString(std::string(bad));
  }
}

}  // namespace
