// Page calls on their way in, in the real program on a private Xvfb: the main
// window opens the calls page, which sends calls in a row, a call of 32 MB
// and takes a long answer and emits a long message while a second window
// calls, and zooms; each
// outcome is one reported line.
// Screenshot: build/artefacts/calls-zoom-5.jpg.

#include <gtest/gtest.h>

#include <string>

#include "shell/json.hpp"
#include "window_run.hpp"

namespace {

using shell::Json;

class WindowCalls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The second window's phases end in one report: under a loaded machine
    // the big call, the long answer and the long messages together take
    // minutes.
    run_ = new window_test::PageRun(window_test::run_page(
        "/calls.html",
        [](const std::string& name, const Json& value, test_support::Subprocess& program) {
          if (name != "shot") return;
          screenshot_ = window_test::save_screenshot("calls-" + value.get<std::string>() + ".jpg");
          program.write_line("go");
        },
        {.reading = std::chrono::seconds(540)}));
  }
  static void TearDownTestSuite() { delete run_; }
  void SetUp() override {
    ASSERT_EQ(run_->reports.count("error"), 0u) << run_->reports["error"];
    ASSERT_TRUE(run_->failure.empty()) << run_->failure;
  }
  static const Json& report(const std::string& name) { return run_->reports[name]; }
  static window_test::PageRun* run_;
  static std::string screenshot_;
};
window_test::PageRun* WindowCalls::run_ = nullptr;
std::string WindowCalls::screenshot_;

TEST_F(WindowCalls, CallsSentInARowReachTheirHandlersInTheOrderSent) {
  const Json& row = report("row");
  EXPECT_EQ(row["heard"], Json({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  EXPECT_EQ(row["answered"], true) << row;
}

// The loop's thread only moves a call's text on: a call from another window
// is answered while the big one is read.
TEST_F(WindowCalls, ABigCallLeavesTheLoopFreeForAnotherWindow) {
  const Json& big = report("big");
  ASSERT_TRUE(big.contains("second")) << big;
  EXPECT_EQ(big["big"]["ok"], false) << "16 Mi zero bytes are no image: " << big["big"];
  EXPECT_TRUE(big["big"].value("error", "").starts_with("the image cannot be decoded")) << big["big"];
  EXPECT_EQ(big["emitted"], Json::parse(R"({"ok":true,"value":null})"));
  EXPECT_GT(big["second"]["calls"].get<int>(), 1) << big["second"];
  EXPECT_LT(big["second"]["longest"].get<double>(), 1000) << "a call of the second window waited (ms)";
}

// A long answer reaches the page in parts, so that handing it over leaves the
// loop free for another window.
TEST_F(WindowCalls, ALongAnswerArrivesWholeAndLeavesTheLoopFreeForAnotherWindow) {
  const Json& answer = report("answer");
  ASSERT_TRUE(answer.contains("second")) << answer;
  EXPECT_EQ(answer["answer"], Json::parse(R"({"ok":true,"value":{"length":37748736,"wrongPixels":0}})"));
  EXPECT_GT(answer["second"]["calls"].get<int>(), 1) << answer["second"];
  EXPECT_LT(answer["second"]["longest"].get<double>(), 1000) << "a call of the second window waited (ms)";
}

// A long channel message reaches the listening page in parts, whole and
// once, and handing it over leaves the loop free for another window: the
// page's own listener while the second window calls, the second window's
// while this page calls.
TEST_F(WindowCalls, ALongMessageArrivesWholeAndLeavesTheLoopFreeForAnotherWindow) {
  const Json whole = {{"length", 256 << 20}, {"same", true}};
  const Json answered = Json::parse(R"({"ok":true,"value":null})");
  const Json& here = report("long");
  ASSERT_TRUE(here.contains("second")) << here;
  EXPECT_EQ(here["emitted"], answered);
  EXPECT_EQ(here["heard"], whole) << "the page's own listener";
  EXPECT_GT(here["second"]["calls"].get<int>(), 1) << here["second"];
  EXPECT_LT(here["second"]["longest"].get<double>(), 1000) << "a call of the second window waited (ms)";

  const Json& there = report("longThere");
  ASSERT_TRUE(there.contains("here")) << there;
  EXPECT_EQ(there["emitted"], answered);
  EXPECT_EQ(there["heard"], whole) << "the second window's listener";
  EXPECT_GT(there["here"]["calls"].get<int>(), 1) << there["here"];
  EXPECT_LT(there["here"]["longest"].get<double>(), 1000) << "a call of the first window waited (ms)";
}

TEST_F(WindowCalls, TheZoomStaysInItsRangeAndThePageKeepsASaneSize) {
  const Json& zoom = report("zoom");
  const std::string range = "invalid args `value` for command `set_webview_zoom`: the zoom must be from 0.25 to 5";
  EXPECT_EQ(zoom["0.25"], Json::parse(R"({"answer":{"ok":true,"value":null},"page":[5760,3000]})"));
  EXPECT_EQ(zoom["5"], Json::parse(R"({"answer":{"ok":true,"value":null},"page":[288,150]})"));
  for (const char* refused : {"0.24", "5.01"})
    EXPECT_EQ(zoom[refused]["answer"], Json({{"ok", false}, {"error", range}})) << refused;
  EXPECT_EQ(zoom["0.24"]["page"], zoom["0.25"]["page"]) << "a refused zoom changed the page";
  EXPECT_EQ(zoom["1"]["page"], Json({1440, 750}));
  EXPECT_FALSE(screenshot_.empty()) << "no screenshot of the page at zoom 5";
}

TEST_F(WindowCalls, ThePageClosesTheLastWindowAndTheProgramEndsWithStatus0) {
  EXPECT_EQ(run_->events, (std::vector<std::string>{"Ready", "Exit"}));
  EXPECT_EQ(run_->exit_status, 0);
}

}  // namespace
