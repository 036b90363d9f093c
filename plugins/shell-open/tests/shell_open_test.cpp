/*
 * Drives the plug-in through a built app that holds a recording opener instead of a real one, so
 * each test sees exactly which targets reached the opener. Commands go through the app's invoke
 * path and each answer is awaited on a future; the tests cover refusal of unaccepted targets,
 * untouched hand-over of valid ones, argument checks and the exit event.
 */
#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "desktop/desktop.hpp"
#include "shell/app.hpp"
#include "shell_open/plugin.hpp"

namespace {

using shell::Json;

// Records what it is handed; ends nothing.
class RecordingOpener final : public shell_open::Opener {
 public:
  base::Status open(const std::string& target) override {
    std::lock_guard lock(lock_);
    opened.push_back(target);
    return {};
  }
  void end_all() override { ++ended; }

  std::mutex lock_;
  std::vector<std::string> opened;
  int ended = 0;
};

class ShellOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::Builder builder;
    builder.plugin(shell_open::init(opener));
    auto built = std::move(builder).build(std::make_shared<shell::AllowAll>(), 1);
    ASSERT_TRUE(built) << built.error();
    app = std::move(*built);
  }

  // Blocks until the callback delivers the answer; capturing the promise by reference holds
  // because future.get() keeps this frame alive until the callback has run.
  shell::Answer call(Json args) {
    std::promise<shell::Answer> answer;
    auto future = answer.get_future();
    app->invoke("plugin:shell|open", std::move(args), {}, nullptr,
                [&answer](shell::Answer a) { answer.set_value(std::move(a)); });
    return future.get();
  }

  std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
  std::unique_ptr<shell::App> app;
};

TEST_F(ShellOpen, RefusesTargetsOutsideThePatternBeforeTheOpenerSeesThem) {
  for (const char* target :
       {"file:///etc/passwd", "javascript:alert(1)", "https://", "https://x; rm -rf ~", "https://x",
        "mailto:", "tel:+4930123", "ftp://example.com/", "-https://example.com", " https://example.com",
        "https://example.com/\n--help", "HTTPS://example.com", "https://:80/", "data:text/html,<b>x</b>"}) {
    auto answer = call({{"path", target}});
    ASSERT_FALSE(answer) << target;
    EXPECT_EQ(answer.error(), "cannot open " + shell::dump_compact(Json(target)) +
                                  ": only mailto:, tel:, http:// and https:// addresses are opened");
  }
  EXPECT_TRUE(opener->opened.empty());
}

// Percent-escapes, a query, a fragment and a $( ) sequence must all reach the opener verbatim, and
// every answer is JSON null.
TEST_F(ShellOpen, HandsValidTargetsOnUntouched) {
  const std::vector<std::string> targets = {"https://example.com/a/b?q=1&r=%20two#frag",
                                            "http://localhost:5173/x",
                                            "mailto:someone@example.com?subject=Hi",
                                            "tel:0301234567",
                                            "https://xn--bcher-kva.example/",
                                            "https://example.com/$(touch%20x)"};
  for (const auto& target : targets) {
    auto answer = call({{"path", target}});
    ASSERT_TRUE(answer) << target << ": " << answer.error();
    EXPECT_EQ(*answer, Json(nullptr));
  }
  EXPECT_EQ(opener->opened, targets);
}

TEST_F(ShellOpen, ArgumentsAreCheckedAndNoProgramOfChoiceIsTaken) {
  struct Case {
    Json args;
    std::string error;
  } cases[] = {
      {Json::object(), "invalid args `path` for command `open`: command open missing required key path"},
      {{{"path", 5}}, "invalid args `path` for command `open`: invalid type: integer `5`, expected a string"},
      {{{"path", "https://example.com/"}, {"with", "firefox"}},
       "cannot open https://example.com/ with firefox: only the default application is used"},
  };
  for (const auto& c : cases) {
    auto answer = call(c.args);
    ASSERT_FALSE(answer) << c.args;
    EXPECT_EQ(answer.error(), c.error);
  }
  EXPECT_TRUE(opener->opened.empty());
  // A null with counts as absent, so this call succeeds where a named program was refused.
  EXPECT_TRUE(call({{"path", "https://example.com/"}, {"with", nullptr}}));
}

TEST_F(ShellOpen, TheExitEventEndsWhatWasOpenedAndThePageScriptWatchesClicks) {
  // Ready must leave the opener alone; only Exit calls end_all, and only once.
  app->handle_run_event(shell::RunEvent::Ready);
  EXPECT_EQ(opener->ended, 0);
  app->handle_run_event(shell::RunEvent::Exit);
  EXPECT_EQ(opener->ended, 1);
  // A fresh plug-in is built only to read its page script, which must call the open command.
  auto script = shell_open::init(opener).page_script;
  EXPECT_NE(script.find("plugin:shell|open"), std::string::npos);
}

}  // namespace
