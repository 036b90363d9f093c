// The application's window on a private Xvfb: the real program with its main
// window on a loopback test page. The page runs every check and reports each
// outcome as one line; the tests below read those lines.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/hosts.hpp"
#include "shell/json.hpp"
#include "test_support/bridge_process.hpp"
#include "test_support/image_files.hpp"
#include "test_support/subprocess.hpp"
#include "window_run.hpp"
#include "test_support/xvfb_display.hpp"
#include "xdnd_drop.hpp"

namespace {

using shell::Json;
using namespace std::chrono_literals;

// Everything one run of the program reported on its output, filled line by line by read_line_into
// and shared by every WindowDisplay test through WindowDisplay::run_.
struct ProgramRun {
  std::map<std::string, Json> reports;  // by name
  std::vector<std::string> probes;      // calls that reached native from where they must not
  std::vector<std::string> events;      // RunEvent lines, in order
  std::vector<std::string> opened;      // targets the "shell" plug-in was asked to open
  bool scope_served = false;            // the loopback server also serves the HTTP scope's origin
  // The parsed value of the last "menu" line; it stays null if no such line came or none parsed.
  Json menu;
  // Stays -1 when the run stops early, before program.wait() is reached.
  int exit_status = -1;
  std::string screenshot;  // where it was written
  std::string failure;     // why the run did not complete
  // What drop_file returned; the drop test expects it to be empty.
  std::string drop_failure;
};

// Splits a line at its first space into a kind and the rest. Example: "report flag {...}" gives
// kind "report", name "flag" and the JSON after it. Lines of any other kind are dropped.
void read_line_into(ProgramRun& run, const std::string& line) {
  auto space = line.find(' ');
  auto kind = line.substr(0, space);
  // With no space the kind is the whole line and the rest is empty.
  auto rest = space == std::string::npos ? std::string() : line.substr(space + 1);
  if (kind == "report") {
    auto name_end = rest.find(' ');
    // For a report with no value, such as "report done", name_end is npos, so npos + 1 wraps to 0
    // and the value is read from the whole rest, "done".
    auto value = shell::parse_page_json(rest.substr(name_end + 1));
    // A later report of the same name replaces the earlier one. A value that does not parse is
    // stored as the whole rest as a string, name included.
    run.reports[rest.substr(0, name_end)] = value ? *value : Json(rest);
  } else if (kind == "probe") {
    run.probes.push_back(rest);
  } else if (kind == "opened") {
    run.opened.push_back(rest);
  } else if (kind == "event") {
    run.events.push_back(rest);
  } else if (kind == "menu") {
    auto value = shell::parse_page_json(rest);
    // A menu line that does not parse leaves the previous menu in place.
    if (value) run.menu = *value;
  }
}

// Sets up a temporary home, a private display, the loopback page server and a large image, then
// runs the program in two phases split at the screenshot. The first step that fails to start sets
// failure and returns early; the objects built so far are left to their destructors.
ProgramRun run_program() {
  ProgramRun run;
  test_support::TempDir home;
  window_test::set_environment(home);
  // A 1920 by 1080 screen at depth 24.
  test_support::XvfbDisplay display({1920, 1080, 24, {}});
  if (display.display().empty()) {
    run.failure = "Xvfb did not start";
    return run;
  }
  auto server = window_test::start_page_server();
  if (server.origin.empty()) {
    run.failure = "the loopback server did not start";
    return run;
  }
  const std::string& origin = server.origin;
  // Passed to the page as scope=yes or scope=no, so the page knows whether it can try the in-scope
  // fetch.
  run.scope_served = server.scope_served;
  const std::string image = home.path() + "/large.png";
  // A 2048 pixel pattern PNG whose path reaches the page through the image parameter; the
  // largeImage check expects 2048 × 2048 × 4 = 16777216 values.
  std::ofstream(image, std::ios::binary) << test_support::images::pattern_png(2048);
  const std::string page =
      origin + "/main.html?scope=" + (run.scope_served ? "yes" : "no") + "&image=" + image;
  // The program learns the server's origin and its start page only through these two environment
  // variables.
  test_support::Subprocess program({WINDOW_TEST_PROGRAM},
                                   {"QUILLORA_TEST_ORIGIN=" + origin, "QUILLORA_TEST_PAGE=" + page});
  // Half way the page waits for the test to take its screenshot; at the end it
  // closes its window.
  for (;;) {
    // Each read waits at most 60 seconds; a timeout ends the first phase as a failure.
    auto line = program.read_line(60s);
    if (!line) {
      run.failure = "the page did not reach its screenshot";
      break;
    }
    read_line_into(run, *line);
    // The page waits until the opener has seen its link.
    if (line->starts_with("opened ")) program.write_line("opened");
    // An error report also ends the first phase, so the screenshot is still taken and "go" is
    // still sent; SetUp then fails every test on that error.
    if (line->starts_with("report screenshot") || line->starts_with("report error")) break;
  }
  // Taken while the page is paused; "go" then lets it run its remaining checks.
  run.screenshot = window_test::save_screenshot("window.jpg");
  program.write_line("go");
  // The second phase reads until read_line gives nothing, which happens on a 60 second timeout or
  // when the output ends.
  while (auto line = program.read_line(60s)) {
    read_line_into(run, *line);
    // Every line is recorded, but only drop-ready starts the drop.
    if (!line->starts_with("report drop-ready")) continue;
    std::ofstream(home.path() + "/dropped.txt") << "dropped";
    // Drops the file at (400, 400) on the run's own display and keeps what drop_file reports.
    run.drop_failure = window_test::drop_file(display.display(), 400, 400, "file://" + home.path() + "/dropped.txt");
    // The window has finished the drop; the page looks at where it is now.
    program.write_line("dropped");
  }
  // A failure from the first phase is kept; otherwise a run without a "done" report counts as
  // unfinished.
  if (run.failure.empty() && !run.reports.count("done")) run.failure = "the page did not finish its checks";
  // The server is stopped only after the program has ended.
  run.exit_status = program.wait();
  server.process->kill();
  server.process->wait();
  return run;
}

// Runs the program once for the whole suite; each test only reads what that run reported.
class WindowDisplay : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { run_ = new ProgramRun(run_program()); }
  static void TearDownTestSuite() { delete run_; }
  void SetUp() override {
    ASSERT_TRUE(run_->failure.empty()) << run_->failure;
    // SetUp fails every test when the run did not complete or the page reported an error. The
    // message reading reports["error"] is only built when the assertion fails, and by then the key
    // exists.
    ASSERT_EQ(run_->reports.count("error"), 0u) << run_->reports["error"];
  }
  // Gives a shared null Json for a name that was never reported, so a lookup does not add an entry
  // to the map.
  static const Json& report(const std::string& name) {
    static const Json missing;
    auto it = run_->reports.find(name);
    return it == run_->reports.end() ? missing : it->second;
  }
  static ProgramRun* run_;
};
ProgramRun* WindowDisplay::run_ = nullptr;

// The shapes the page reports for a settled call: {"ok":true,"value":...} for an answer and
// {"error":...,"ok":false} for a refusal.
Json ok(Json value) { return {{"ok", true}, {"value", std::move(value)}}; }
Json refused(std::string text) { return {{"error", std::move(text)}, {"ok", false}}; }

TEST_F(WindowDisplay, PagesSeeTheApiAndPluginScriptsBeforeTheirOwnScripts) {
  EXPECT_EQ(report("flag"), Json::parse(R"({"configurable":false,"pageScript":{"api":"object","scriptsBefore":0},
                                            "type":"object","writable":false})"));
}

// The page bridge builds the application as the program does: the same calls,
// through the window's page and through the bridge, get the same answers.
TEST_F(WindowDisplay, ThePageBridgeAnswersTheSameCallsAsTheWindow) {
  // Holds [command, args] pairs; the page reported its answers to the same calls as "same", in the
  // same order.
  std::ifstream file(std::string(WINDOW_TEST_PAGES) + "/same-calls.json");
  const Json calls = Json::parse(file);
  const Json& window_answers = report("same");
  // The counts must match before the answers are compared one by one.
  ASSERT_EQ(window_answers.size(), calls.size()) << window_answers;

  test_support::BridgeProcess bridge;
  // The window's loopback page counts as a page of the web service's main host.
  const shell::CallOrigin origin{"main", "main", std::string(config::hosts::web_main_origin) + "/main.html"};
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const Json& args = calls[i][1];
    // An argument object with "$channel" names a channel, which the bridge must create under that
    // number before the call uses it.
    for (const auto& value : args)
      if (value.is_object() && value.contains("$channel")) bridge.create_channel(value["$channel"].get<std::uint32_t>());
    Json reply = bridge.call(calls[i][0].get<std::string>(), args, origin);
    // Turns a bridge reply of {"ok":...} or {"err":...} into the page's shape; a reply with
    // neither gives a refusal with empty text.
    Json answer = reply.contains("ok") ? ok(reply["ok"]) : refused(reply.value("err", ""));
    EXPECT_EQ(answer, window_answers[i]) << calls[i];
  }
  EXPECT_EQ(bridge.finish(), 0);
}

TEST_F(WindowDisplay, ThePageReachesEachOwnPluginAndReceivesChannelMessagesInOrder) {
  const Json& plugins = report("plugins");
  ASSERT_TRUE(plugins.is_object()) << plugins;
  // The MAC address may be absent on a build machine; the call must pass the grants either way.
  EXPECT_EQ(plugins["appFunc"].value("error", "").find("not allowed"), std::string::npos) << plugins;
  for (const char* call : {"mic", "speaker", "sseListen", "sseStart"}) EXPECT_EQ(plugins[call], ok(nullptr)) << call;

  const Json& sse = report("sse");
  // Exactly five entries: the open event, three ticks in order, then an error event when the
  // stream stops.
  ASSERT_EQ(sse.size(), 5u) << sse;
  EXPECT_EQ(sse[0], "open:Connection opened");
  EXPECT_EQ(sse[1], "tick:1");
  EXPECT_EQ(sse[2], "tick:2");
  EXPECT_EQ(sse[3], "tick:3");
  EXPECT_TRUE(sse[4].get<std::string>().starts_with("sse-event-error:")) << sse;

  EXPECT_EQ(report("order"), Json::parse(R"({"beforeAnswer":3000,"count":3000,"inOrder":true})"));
}

// The pixels of a 2048 by 2048 image (60 MB of answer text) are prepared away
// from the loop's thread: a call made meanwhile is answered first, within a second.
TEST_F(WindowDisplay, APageGetsTheLargeImagesPixelsAndTheWindowAnswersMeanwhile) {
  EXPECT_EQ(report("largeImage"), Json::parse(R"({"array":true,"length":16777216,"wrongPixels":0,
                                                  "meanwhile":{"beforeThePixels":true,"withinASecond":true}})"));
}

TEST_F(WindowDisplay, AnAnswerGivenOnTheLoopsThreadFollowsTheMessagesItsCommandSent) {
  EXPECT_EQ(report("emitOrder"), Json::parse(R"({"emitted":{"ok":true,"value":null},"heard":[7]})"));
}

TEST_F(WindowDisplay, TheShellsModulesAnswerAndRefuseWhatX11CannotDo) {
  const Json& modules = report("modules");
  ASSERT_TRUE(modules.is_object()) << modules;
  EXPECT_EQ(modules["version"], ok("2.12.0"));
  EXPECT_EQ(modules["name"], ok("Quillora-AI面试助手"));
  EXPECT_EQ(modules["title"], ok("Quillora-AI面试助手"));
  EXPECT_EQ(modules["size"], ok({{"height", 750}, {"width", 1440}}));
  // Turning protection on is refused with an error naming X11, while turning it off is answered.
  EXPECT_FALSE(modules["protectOn"]["ok"]) << modules["protectOn"];
  EXPECT_NE(modules["protectOn"].value("error", "").find("X11"), std::string::npos) << modules["protectOn"];
  EXPECT_EQ(modules["protectOff"], ok(nullptr));
  EXPECT_EQ(modules["tray"], refused("plugin tray not found"));
  EXPECT_EQ(modules["appLevel"], refused("Command version not found"));
  EXPECT_EQ(modules["join"], ok("/a/c"));
}

TEST_F(WindowDisplay, ACallLetGoUnansweredRejectsThePromise) {
  EXPECT_EQ(report("unanswered"), refused("the command ended without an answer"));
}

TEST_F(WindowDisplay, ArgumentsThatCannotBeReadRejectThePromise) {
  const Json& unreadable = report("unreadable");
  EXPECT_FALSE(unreadable["ok"]) << unreadable;
  EXPECT_NE(unreadable.value("error", "").find("lone surrogate"), std::string::npos) << unreadable;
  const Json& unsendable = report("unsendable");
  EXPECT_FALSE(unsendable["ok"]) << unsendable;
  EXPECT_NE(unsendable.value("error", "").find("cannot be sent"), std::string::npos) << unsendable;
}

TEST_F(WindowDisplay, HugeDeepAndEmptyCallsAreAnswered) {
  const Json& hostile = report("hostile");
  EXPECT_EQ(hostile["huge"], ok("2.12.0")) << "an 8 MiB argument";
  EXPECT_FALSE(hostile["deep"]["ok"]) << hostile["deep"];
  EXPECT_NE(hostile["deep"].value("error", "").find("nested deeper than 256"), std::string::npos) << hostile["deep"];
  // The empty command name leaves two spaces in the refusal text.
  EXPECT_EQ(hostile["empty"], refused("Command  not found"));
}

TEST_F(WindowDisplay, ACrossOriginFrameCannotReachNativeCodeByAnyRoute) {
  const Json& frame = report("frame");
  ASSERT_TRUE(frame.is_object()) << frame;
  EXPECT_EQ(frame["api"], "undefined");
  EXPECT_EQ(frame["handler"], "undefined");
  EXPECT_EQ(frame["topApi"], "blocked: SecurityError");
  EXPECT_EQ(frame["topDocument"], "blocked: SecurityError");
  EXPECT_EQ(frame["bridgePush"], "blocked: SecurityError");
  EXPECT_EQ(frame["messageHandler"], "blocked: TypeError");
  // Dispatching the bridge's event in its own document reaches no bridge.
  EXPECT_EQ(frame["ownDocument"], "ran: boolean");
  EXPECT_EQ(frame["nestedRan"], false) << "a trusted page framed by a foreign one ran its scripts";
  // The front() in the message is read only when the assertion fails, that is, when probes is not
  // empty.
  EXPECT_TRUE(run_->probes.empty()) << run_->probes.front();
}

TEST_F(WindowDisplay, TheOsFactsAreComplete_AndThePageCannotChangeThem) {
  const Json& os = report("os");
  ASSERT_TRUE(os.is_object()) << os;
  EXPECT_EQ(os["members"], Json::parse(R"({"arch":"string","eol":"string","exe_extension":"string","family":"string",
                                           "os_type":"string","platform":"string","version":"string"})"));
  EXPECT_EQ(os["frozen"], true);
  EXPECT_EQ(os["writable"], false);
  EXPECT_EQ(os["configurable"], false);
  // Each of the three changes must throw a TypeError in the page.
  for (const char* change : {"assign", "remove", "member"}) EXPECT_EQ(os[change], "blocked: TypeError") << change;
  EXPECT_EQ(os["unchanged"], true);
}

TEST_F(WindowDisplay, ALinkToANewWindowGoesToTheOpener_AndThePageStays) {
  // Exactly one target, and it went to the "shell" plug-in rather than to a new window.
  EXPECT_EQ(run_->opened, (std::vector<std::string>{"https://example.com/window-test?from=link"}));
  const Json& link = report("link");
  EXPECT_EQ(link["page"], "/main.html");
  EXPECT_EQ(link["windows"], ok({"main"}));
}

TEST_F(WindowDisplay, TheHttpFetchAnswersInsideItsUrlScopeAndRefusesOutside) {
  const Json& http = report("http");
  ASSERT_TRUE(http.is_object()) << http;
  const std::string outside = http["outside"].value("error", "");
  // The refusal must name the scope and the page URL, and it is checked on every run.
  EXPECT_NE(outside.find("url not allowed by the HTTP scope"), std::string::npos) << http["outside"];
  EXPECT_NE(outside.find("/main.html"), std::string::npos) << "the error names no URL: " << outside;
  // Skipping after the refusal checks keeps them whether or not the scope's port was served.
  if (!run_->scope_served) GTEST_SKIP() << "port 5173 is taken: the in-scope fetch was left out";
  EXPECT_EQ(http["inScope"], Json::parse(R"({"ok":true,"status":200,"title":"window test"})"));
}

TEST_F(WindowDisplay, AWindowThePageCreatesHasItsLabelsInThePermissionCheck) {
  const Json& sub = report("sub");
  ASSERT_TRUE(sub.is_object()) << sub;
  EXPECT_EQ(sub["mic"], ok(nullptr));
  // The sub-window is denied the speaker listener that the main window was granted.
  EXPECT_EQ(sub["speaker"], refused("Command plugin:mac-speaker-recorder|registerListener not allowed by ACL"));
  EXPECT_EQ(sub["size"], ok({{"height", 600}, {"width", 800}}));
  EXPECT_EQ(sub["windows"], ok({"main", "sub-common-window"}));
}

TEST_F(WindowDisplay, ADroppedFileProducesNoShellEventAndKeepsThePage) {
  // The window takes the drop through the XDND protocol and finishes it.
  EXPECT_EQ(run_->drop_failure, "");
  const Json& drop = report("drop");
  EXPECT_EQ(drop["page"], "/main.html") << "the window left its page for the dropped file";
  // Only Ready and Exit are expected, so the drop added no event of its own.
  EXPECT_EQ(run_->events, (std::vector<std::string>{"Ready", "Exit"}));
}

TEST_F(WindowDisplay, TheMenuBarHoldsTheDefaultMenusInOrder) {
  // An underscore marks the mnemonic letter of each label.
  EXPECT_EQ(run_->menu, Json::parse(R"([
    ["Quillora-AI面试助手", "_About", "_Quit"],
    ["_File", "_Close Window"],
    ["_Edit", "_Undo", "_Redo", "Cu_t", "_Copy", "_Paste", "Select _All"],
    ["_View", "_Full Screen"],
    ["_Window", "Mi_nimize", "Ma_ximize", "_Close Window"],
    ["_Help"]])"));
}

TEST_F(WindowDisplay, ClosingTheLastWindowHandsExitToThePluginsAndEndsWithStatus0) {
  EXPECT_EQ(run_->events, (std::vector<std::string>{"Ready", "Exit"}));
  EXPECT_EQ(run_->exit_status, 0);
  EXPECT_FALSE(run_->screenshot.empty()) << "no screenshot of the window was taken";
}

// A run of its own whose main window opens on the local origin first: no web
// page navigates there.
TEST(WindowLocalOrigin, RunsOnlyItsHashedScriptsAndConnectsOnlyInsideItsPolicy) {
  // Sets up its own home, display and program, apart from the suite's shared run.
  test_support::TempDir home;
  window_test::set_environment(home);
  test_support::XvfbDisplay display({1280, 800, 24, {}});
  ASSERT_FALSE(display.display().empty()) << "Xvfb did not start";
  // Only the local page is named; no origin or loopback server is given.
  test_support::Subprocess program({WINDOW_TEST_PROGRAM}, {"QUILLORA_TEST_LOCAL_PAGE=check.html"});
  // The page reports once and then closes its window; every wait is bounded and
  // a program still running after the last one is ended here.
  ProgramRun run;
  // True once the last event recorded is Exit.
  const auto exited = [&] { return !run.events.empty() && run.events.back() == "Exit"; };
  while (!exited()) {
    auto line = program.read_line(60s);
    // A 60 second timeout stops reading, and a program that has not reported Exit is then killed.
    if (!line) break;
    read_line_into(run, *line);
  }
  if (!exited()) program.kill();
  const int status = program.wait();

  ASSERT_EQ(run.reports.count("error"), 0u) << run.reports["error"];
  // The message reads reports["attempts"] only on failure; if that report is absent, operator[]
  // adds a null entry.
  ASSERT_TRUE(run.reports.count("local"))
      << "the local page did not see both refusals; its attempts: " << run.reports["attempts"];
  const Json& local = run.reports["local"];
  ASSERT_TRUE(local.is_object()) << local;
  EXPECT_EQ(local["origin"], "quillora://localhost");
  EXPECT_EQ(local["ownHeadScript"], true) << "an inline script whose hash is in the policy did not run";
  EXPECT_EQ(local["addedScript"], false) << "a script without a hash in the policy ran";
  EXPECT_EQ(local["outside"], "refused: TypeError");
  EXPECT_EQ(local["sameOrigin"], "answered 200") << "the page cannot fetch a file of its own origin";
  EXPECT_EQ(local["module"], true) << "a module script of the page's own origin did not run";
  const Json& violations = local["violations"];
  ASSERT_EQ(violations.size(), 2u) << violations;
  // The connect-src violation must come before the script-src one.
  EXPECT_TRUE(violations[0].get<std::string>().starts_with("connect-src http://127.0.0.1:9")) << violations;
  EXPECT_TRUE(violations[1].get<std::string>().starts_with("script-src")) << violations;
  // Fails when the loop stopped on a timeout rather than on Exit.
  EXPECT_TRUE(exited()) << "the local page did not close its window";
  EXPECT_EQ(run.events, (std::vector<std::string>{"Ready", "Exit"}));
  EXPECT_EQ(status, 0);
}

}  // namespace
