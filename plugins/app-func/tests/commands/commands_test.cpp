/*
 * Drives both commands through the harness. For screen_shot it checks argument refusals, the two
 * printed lines and the form of the answer. For get_mac_address it checks the text built from each
 * lookup result, and one test compares the real lookup with the kernel's sysfs file.
 */
#include "commands/commands.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "app_func_harness.hpp"

namespace {

using app_func::testing::FakeMacLookup;
using app_func::testing::FakeScreen;
using app_func::testing::Harness;
using shell::Json;

// One FakeScreen per test is shared with the harness, so its call count shows whether the command
// reached the screen.
class ScreenShotCommand : public ::testing::Test {
 protected:
  std::shared_ptr<FakeScreen> screen = std::make_shared<FakeScreen>();
  Harness harness{{screen, std::make_shared<FakeMacLookup>()}};

  struct Called {
    std::string printed;
    shell::Answer answer;
  };
  // Standard output is captured around the call so the lines printed by the command can be
  // compared.
  Called call(Json args) {
    ::testing::internal::CaptureStdout();
    auto answer = harness.call("screen_shot", std::move(args));
    return {::testing::internal::GetCapturedStdout(), std::move(answer)};
  }
};

// quality must be an integer from 0 to 255 and format a string. When both are bad, only quality is
// reported, and the empty output and zero screen calls show that refusal happens before the
// command runs.
TEST_F(ScreenShotCommand, RefusesUnreadableArgumentsBeforeItRuns) {
  struct Case {
    Json args;
    const char* error;
  } cases[] = {
      {{{"quality", 256}}, "invalid args `quality` for command `screen_shot`: invalid value: integer `256`, expected u8"},
      {{{"quality", -1}}, "invalid args `quality` for command `screen_shot`: invalid value: integer `-1`, expected u8"},
      {{{"quality", "80"}},
       "invalid args `quality` for command `screen_shot`: invalid type: string \"80\", expected u8"},
      {{{"quality", 80.5}},
       "invalid args `quality` for command `screen_shot`: invalid type: floating point `80.5`, expected u8"},
      {{{"format", 64}}, "invalid args `format` for command `screen_shot`: invalid type: integer `64`, expected a string"},
      {{{"format", {"base64"}}},
       "invalid args `format` for command `screen_shot`: invalid type: sequence, expected a string"},
      {{{"quality", true}, {"format", 1}},
       "invalid args `quality` for command `screen_shot`: invalid type: boolean `true`, expected u8"},
  };
  for (const auto& c : cases) {
    auto called = call(c.args);
    ASSERT_FALSE(called.answer) << c.args;
    EXPECT_EQ(called.answer.error(), c.error);
    EXPECT_EQ(called.printed, "") << c.args;
  }
  EXPECT_EQ(screen->calls, 0);
}

// Nulls count as absent, and the printed format is quoted with its quote and newline escaped.
// quality selects JPEG and the exact format "base64" selects a data URL, so quality 0 with another
// format answers a JPEG byte array.
TEST_F(ScreenShotCommand, PrintsItsArgumentsThenTheSizeAndAnswersTheText) {
  struct Case {
    Json args;
    const char* first_line;
    const char* answer_start;
  } cases[] = {
      {Json::object(), "quality: None, format: None", "{\"data\":[82,73,70,70,"},
      {{{"quality", nullptr}, {"format", nullptr}}, "quality: None, format: None", "{\"data\":[82,73,70,70,"},
      {{{"quality", 80}, {"format", "base64"}}, "quality: Some(80), format: Some(\"base64\")",
       "{\"data\":\"data:image/jpeg;base64,/9j/"},
      {{{"quality", 0}, {"format", "say \"hi\"\n"}}, "quality: Some(0), format: Some(\"say \\\"hi\\\"\\n\")",
       "{\"data\":[255,216,"},
      {{{"format", "base64"}}, "quality: None, format: Some(\"base64\")", "{\"data\":\"data:image/webp;base64,UklGR"},
  };
  for (const auto& c : cases) {
    auto called = call(c.args);
    ASSERT_TRUE(called.answer) << called.answer.error();
    ASSERT_TRUE(called.answer->is_string()) << c.args;
    auto text = called.answer->get<std::string>();
    EXPECT_TRUE(text.starts_with(c.answer_start)) << text.substr(0, 60);
    auto newline = called.printed.find('\n');
    ASSERT_NE(newline, std::string::npos);
    EXPECT_EQ(called.printed.substr(0, newline), c.first_line);
    auto size_line = called.printed.substr(newline + 1);
    // The second line names the encoder and ends with the byte count.
    EXPECT_TRUE(size_line.starts_with("JPEG图片体积: ") || size_line.starts_with("WebP图片体积: ")) << size_line;
    EXPECT_TRUE(size_line.ends_with(" bytes\n")) << size_line;
  }
}

// Arguments are ignored. An address becomes six upper-case hex pairs joined by colons, a missing
// one becomes "No MAC address found", and a lookup failure keeps its text behind the custom error
// prefix.
TEST(MacAddressCommand, AnswersTheAddressOrTheLookupsFailure) {
  using Answer = base::Result<std::optional<platform::InterfaceMac>>;
  struct Case {
    Answer lookup;
    shell::Answer expected;
  } cases[] = {
      {std::optional<platform::InterfaceMac>{{"eth0", {0x02, 0x0a, 0x00, 0xff, 0x10, 0x01}}}, Json("02:0A:00:FF:10:01")},
      {std::optional<platform::InterfaceMac>{{"wlan0", {0xab, 0xcd, 0xef, 0x01, 0x23, 0x45}}}, Json("AB:CD:EF:01:23:45")},
      {std::optional<platform::InterfaceMac>{}, base::fail("Custom error: No MAC address found")},
      {base::fail("Internal API error"), base::fail("Custom error: Internal API error")},
  };
  for (const auto& c : cases) {
    auto mac = std::make_shared<FakeMacLookup>();
    mac->answer = c.lookup;
    Harness harness({std::make_shared<FakeScreen>(), mac});
    auto answer = harness.call("get_mac_address", {{"unused", 1}});
    ASSERT_EQ(bool(answer), bool(c.expected));
    if (answer) EXPECT_EQ(*answer, *c.expected);
    else EXPECT_EQ(answer.error(), c.expected.error());
  }
}

// Uses the real lookup and reads the same interface's address file, upper-cased for comparison; 17
// characters are six pairs and five colons.
TEST(MacAddressCommand, TheMachinesAddressIsTheKernelsForTheSameInterface) {
  auto lookup = platform::make_mac_address_lookup();
  auto found = lookup->first_mac_address();
  ASSERT_TRUE(found) << found.error();
  Harness harness({std::make_shared<FakeScreen>(), lookup});
  auto answer = harness.call("get_mac_address");
  if (!*found) {
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Custom error: No MAC address found");
    return;
  }
  std::string kernel;
  std::ifstream("/sys/class/net/" + (*found)->interface + "/address") >> kernel;
  for (auto& ch : kernel) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, kernel);
  EXPECT_EQ(answer->get<std::string>().size(), 17u);
}

}  // namespace
