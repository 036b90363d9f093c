/*
 * Tests how page calls and bridge messages are read into commands or refused with a reason.
 * read_page_call parses a call's text into a command name and its arguments. It first checks that
 * the call comes from the top frame of a trusted origin, and refuses otherwise before parsing
 * anything. read_bridge_message splits a stamp off the front of the text: a first line with the
 * top-frame flag and an optional part count, then origin and href lines, with the rest kept as the
 * call. Prefixes of "+" and "-" mark a part of a long call and a request for the next part of a
 * long answer.
 */
#include "shell/page_call.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using shell::Json;

// Every accepted call is read with this origin, and outcome checks that its url is carried into
// the result.
const shell::CallOrigin origin{"main", "main", "quillora://localhost/index.html"};

// The outcome as {"name", "args"} or {"err": TEXT}.
Json outcome(const base::Result<shell::PageCall>& call) {
  // Turning both outcomes into Json lets one equality check compare a failure and a success the
  // same way.
  if (!call) return {{"err", call.error()}};
  EXPECT_EQ(call->origin.url, origin.url);
  return {{"name", call->name}, {"args", call->args}};
}

TEST(ReadPageCall, ReadsTheCallOrSaysWhyNot) {
  const std::string cannot_read = "the call cannot be read (";
  // Inside a string value these 300 brackets are just text; used as the arguments themselves, they
  // exceed the 256-level nesting limit.
  const std::string deep = std::string(300, '[') + std::string(300, ']');
  struct Case {
    std::string text;
    Json expected;
  } cases[] = {
      {R"({"id":1,"cmd":"plugin:app|version","args":{"a":[1]}})", {{"name", "plugin:app|version"}, {"args", {{"a", {1}}}}}},
      {R"({"cmd":"version"})", {{"name", "version"}, {"args", Json::object()}}},
      {R"({"cmd":5})", {{"err", "the call names no command"}}},
      {R"({"args":{}})", {{"err", "the call names no command"}}},
      {R"([1,2])", {{"err", "the call names no command"}}},
      {"not json", {{"err", cannot_read + "not a JSON value): its arguments hold text that is not valid JSON, such as a lone surrogate"}}},
      {R"({"cmd":"x","args":{"v":")" + deep + R"("}})", {{"name", "x"}, {"args", {{"v", deep}}}}},
      {R"({"cmd":"x","args":)" + deep + "}",
       {{"err", cannot_read + "JSON nested deeper than 256 levels): its arguments hold text that is not valid JSON, such as a lone surrogate"}}},
  };
  // The first member of the context is the top-frame-of-trusted-origin flag; every case here sets
  // it.
  for (const auto& c : cases) EXPECT_EQ(outcome(shell::read_page_call(c.text, {true, origin})), c.expected) << c.text;
}

TEST(ReadPageCall, RefusesACallFromAnythingButTheTopFrameOfATrustedOrigin) {
  const Json refused{{"err", "commands are accepted only from the top-level page of a trusted origin"}};
  EXPECT_EQ(outcome(shell::read_page_call(R"({"cmd":"version"})", {false, origin})), refused);
  // The refusal comes before parsing, so even unreadable text gets the refusal message, not a
  // parse error.
  EXPECT_EQ(outcome(shell::read_page_call("not json", {false, origin})), refused) << "nothing is parsed first";
  EXPECT_EQ(outcome(shell::read_parsed_page_call(Json{{"cmd", "version"}}, {false, origin})), refused);
}

TEST(ReadBridgeMessage, SplitsTheStampFromTheCallOrRefusesTheText) {
  const std::string call = R"({"id":1,"cmd":"x","args":{"text":"a\nb"}})";
  // The first line is the top-frame flag, the second the origin, and the third the href;
  // everything after the third line break is the call.
  const std::string text = "1\nhttp://127.0.0.1:4711\nhttp://127.0.0.1:4711/a?b#c\n" + call;
  auto read = shell::read_bridge_message(text);
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->is_top);
  EXPECT_EQ(read->origin, "http://127.0.0.1:4711");
  EXPECT_EQ(read->href, "http://127.0.0.1:4711/a?b#c");
  EXPECT_EQ(read->call, call) << "line breaks after the stamp belong to the call";

  // A first line of "0" marks a frame other than the top; a trailing line break with nothing after
  // it gives an empty call.
  read = shell::read_bridge_message("0\nnull\nabout:blank\n");
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->is_top);
  EXPECT_EQ(read->origin, "null");
  EXPECT_EQ(read->call, "");

  // A long call: its parts, then its last part, which counts them.
  read = shell::read_bridge_message("+\n{\"cmd\":\n\"x\"");
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->part);
  EXPECT_EQ(read->call, "{\"cmd\":\n\"x\"");
  // After a space, the stamp line may carry the number of parts sent before this last one.
  read = shell::read_bridge_message("1 31\nhttp://a\nhttp://a/\n}");
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->part);
  EXPECT_TRUE(read->is_top);
  EXPECT_EQ(read->parts_before, 31u);
  EXPECT_EQ(read->call, "}");

  // The next part of a long answer.
  read = shell::read_bridge_message("-\n12");
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->next_part);
  EXPECT_FALSE(read->part);
  EXPECT_EQ(read->call, "12");

  // Each refused text breaks a rule that the accepted cases obey: a missing line, a flag other
  // than 0 or 1, a part count of zero, an extra space, a sign, a trailing letter, a count too
  // large to fit, a count after "+", or a line break missing after "-".
  for (std::string_view refused : {"", "1", "1\n", "2\no\nh\n{}", "1o\nh\n{}", "1\norigin only", "1\no\nhref only", "+",
                                   "1 0\no\nh\n{}", "1 \no\nh\n{}", "1  2\no\nh\n{}", "1 -2\no\nh\n{}",
                                   "1 2x\no\nh\n{}", "1 99999999999999999999999\no\nh\n{}", "+ 2\n{}", "-", "- 1\n2"})
    EXPECT_FALSE(shell::read_bridge_message(refused)) << refused;
}

}  // namespace
