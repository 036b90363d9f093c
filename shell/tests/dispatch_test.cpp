#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "shell/app.hpp"
#include "shell/async_mutex.hpp"
#include "shell/command_table.hpp"

namespace {

using shell::Answer;
using shell::Json;

struct Recorded {
  std::vector<std::string> setups;
};

shell::Answer echo_event(const shell::Invocation& inv) {
  auto event = inv.arg<std::string>("event");
  if (!event) return base::fail(event.error());
  auto flag = inv.arg<std::optional<bool>>("flag");
  if (!flag) return base::fail(flag.error());
  return Json{{"event", *event}, {"flag", flag->has_value() ? Json(**flag) : Json()}};
}

shell::Task<Answer> slow_sum(const shell::Invocation& inv) {
  auto a = inv.arg<std::int32_t>("a");
  if (!a) co_return base::fail(a.error());
  co_return Json(*a + 1);
}

shell::Plugin test_plugin(std::string id, std::shared_ptr<Recorded> log) {
  static const shell::CommandTable table{
      {"echo", &echo_event},
      {"sum", &slow_sum},
  };
  return {id, [](shell::Invocation inv) { return table.dispatch(std::move(inv)); },
          [id, log](const shell::AppHandle&) {
            log->setups.push_back(id);
            return base::Status{};
          }};
}

class RefuseCommand final : public shell::Authority {
 public:
  bool allows(std::string_view, std::string_view command, const shell::CallOrigin&) const override {
    return command != "secret";
  }
};

class Dispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::Builder builder;
    builder.plugin(test_plugin("alpha", log)).plugin(test_plugin("beta", log)).plugin(test_plugin("alpha", log));
    auto built = std::move(builder).build(std::make_shared<RefuseCommand>(), 2);
    ASSERT_TRUE(built) << built.error();
    app = std::move(*built);
  }

  Answer call(std::string name, Json args = Json::object()) {
    std::promise<Answer> answer;
    auto future = answer.get_future();
    app->invoke(std::move(name), std::move(args), {}, nullptr, [&answer](Answer a) { answer.set_value(std::move(a)); });
    return future.get();
  }

  std::shared_ptr<Recorded> log = std::make_shared<Recorded>();
  std::unique_ptr<shell::App> app;
};

TEST_F(Dispatch, SetupStepsRunOnceInListOrderAndALaterIdReplacesTheEarlier) {
  EXPECT_EQ(log->setups, (std::vector<std::string>{"beta", "alpha"}));
}

TEST_F(Dispatch, AnswersTheThreeNotFoundTextsAndTheRefusal) {
  struct Case {
    const char* name;
    const char* error;
  } cases[] = {
      {"version", "Command version not found"},
      {"Plugin:alpha|echo", "Command Plugin:alpha|echo not found"},
      {"echo", "Command echo not found"},
      {"plugin:alpha|missing", "Command missing not found"},
      {"plugin:gamma|echo", "plugin gamma not found"},
      {"plugin:alpha|secret", "Command plugin:alpha|secret not allowed by ACL"},
      {"plugin:gamma|secret", "Command plugin:gamma|secret not allowed by ACL"},
  };
  for (const auto& c : cases) {
    auto answer = call(c.name);
    ASSERT_FALSE(answer) << c.name;
    EXPECT_EQ(answer.error(), c.error);
  }
}

TEST_F(Dispatch, ArgumentFailuresNameKeyAndCommand) {
  struct Case {
    Json args;
    const char* error;
  } cases[] = {
      {Json::object(), "invalid args `event` for command `echo`: command echo missing required key event"},
      {{{"event", nullptr}}, "invalid args `event` for command `echo`: invalid type: null, expected a string"},
      {{{"event", 3}}, "invalid args `event` for command `echo`: invalid type: integer `3`, expected a string"},
      {{{"event", "x"}, {"flag", "yes"}},
       "invalid args `flag` for command `echo`: invalid type: string \"yes\", expected a boolean"},
  };
  for (const auto& c : cases) {
    auto answer = call("plugin:alpha|echo", c.args);
    ASSERT_FALSE(answer) << c.args;
    EXPECT_EQ(answer.error(), c.error);
  }
  auto ok = call("plugin:alpha|echo", {{"event", "x"}, {"flag", nullptr}});
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(*ok, (Json{{"event", "x"}, {"flag", nullptr}}));
}

TEST_F(Dispatch, TaskCommandsAnswerFromTheRuntime) {
  auto answer = call("plugin:beta|sum", {{"a", 41}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, 42);
  auto bad = call("plugin:beta|sum", {{"a", "x"}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "invalid args `a` for command `sum`: invalid type: string \"x\", expected i32");
}

TEST(Responder, AnswersExactlyOnce) {
  std::vector<Answer> answers;
  shell::Responder responder([&](Answer a) { answers.push_back(std::move(a)); });
  auto copy = responder;
  responder.resolve(1);
  copy.reject("late");
  responder.resolve(2);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(*answers[0], 1);
  EXPECT_TRUE(copy.answered());
}

// A call that its handler takes and then lets go unanswered, at once or later
// on a thread of its own, is rejected once, by the responder's last copy;
// an answered call gets nothing more when its copies go.
TEST(Responder, ACallLetGoUnansweredIsRejectedOnce) {
  shell::Builder builder;
  builder.plugin({"silent",
                  [](shell::Invocation inv) {
                    if (inv.command() == "later") std::thread([responder = inv.responder()] {}).detach();
                    if (inv.command() == "answered") inv.respond(Json(1));
                    return true;
                  },
                  nullptr});
  auto app = std::move(builder).build(std::make_shared<shell::AllowAll>(), 1);
  ASSERT_TRUE(app) << app.error();
  // The one answer as {"ok": VALUE} or {"err": TEXT}.
  const auto shown = [](const Answer& a) { return a ? Json{{"ok", *a}} : Json{{"err", a.error()}}; };
  const Json unanswered{{"err", shell::unanswered_call}};
  struct Case {
    const char* name;
    Json expected;
  } cases[] = {
      {"plugin:silent|now", unanswered},
      {"plugin:silent|later", unanswered},
      {"plugin:silent|answered", {{"ok", 1}}},
  };
  for (const auto& c : cases) {
    auto answers = std::make_shared<std::vector<Answer>>();
    std::promise<void> released;
    {
      // The sink goes with the responder's last copy: then every answer is in.
      auto done = std::shared_ptr<void>(nullptr, [&released](void*) { released.set_value(); });
      (*app)->invoke(c.name, Json::object(), {}, nullptr,
                     [answers, done](Answer a) { answers->push_back(std::move(a)); });
    }
    released.get_future().wait();
    ASSERT_EQ(answers->size(), 1u) << c.name;
    EXPECT_EQ(shown(answers->front()), c.expected) << c.name;
  }
}

TEST(ApplicationSetup, RunsOnlyOnce) {
  int runs = 0;
  shell::Builder builder;
  builder.setup([&](shell::App&) {
    ++runs;
    return base::Status{};
  });
  auto app = std::move(builder).build(std::make_shared<shell::AllowAll>(), 1);
  ASSERT_TRUE(app);
  EXPECT_EQ(runs, 0);
  EXPECT_TRUE((*app)->run_setup());
  EXPECT_TRUE((*app)->run_setup());
  EXPECT_EQ(runs, 1);
}

TEST(ApplicationBuild, StopsAtTheFirstFailingSetupStep) {
  std::vector<std::string> ran;
  auto plugin = [&](std::string id, bool ok) {
    return shell::Plugin{id, nullptr, [&ran, id, ok](const shell::AppHandle&) -> base::Status {
                           ran.push_back(id);
                           if (ok) return {};
                           return base::fail("cookie store unavailable");
                         }};
  };
  shell::Builder builder;
  builder.plugin(plugin("a", true)).plugin(plugin("http", false)).plugin(plugin("c", true));
  auto app = std::move(builder).build(std::make_shared<shell::AllowAll>(), 1);
  ASSERT_FALSE(app);
  EXPECT_EQ(app.error(), "plugin http: cookie store unavailable");
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "http"}));
}

TEST(ApplicationBuild, TheShellsModulesAreSetUpBeforeThePlugins) {
  std::vector<std::string> ran;
  auto plugin = [&](std::string id) {
    return shell::Plugin{id, nullptr, [&ran, id](const shell::AppHandle&) -> base::Status {
                           ran.push_back(id);
                           return {};
                         }};
  };
  shell::Builder builder;
  builder.plugin(plugin("app-func")).plugin(plugin("window")).plugin(plugin("sse"));
  // A module takes the place of a plug-in registered under its id.
  builder.core_modules({plugin("app"), plugin("window")});
  std::vector<std::string> listed;
  for (const auto& p : builder.plugins()) listed.push_back(p.id);
  EXPECT_EQ(listed, (std::vector<std::string>{"app", "window", "app-func", "sse"}));
  auto app = std::move(builder).build(std::make_shared<shell::AllowAll>(), 1);
  ASSERT_TRUE(app);
  EXPECT_EQ(ran, listed);
  EXPECT_EQ((*app)->plugins().size(), 4u);
}

TEST(ApplicationBuild, TheSharedRuntimeTakesTheBuildersSizeUnlessTheBuildNamesOne) {
  struct Case {
    std::size_t builder_threads;
    std::size_t build_threads;
    std::size_t expected;
  } cases[] = {{3, 0, 3}, {3, 2, 2}};
  for (const auto& c : cases) {
    shell::Builder builder;
    builder.runtime_threads(c.builder_threads);
    auto app = std::move(builder).build(std::make_shared<shell::AllowAll>(), c.build_threads);
    ASSERT_TRUE(app);
    EXPECT_EQ((*app)->handle().runtime().thread_count(), c.expected) << c.builder_threads << " " << c.build_threads;
  }
}

// Hands scopes for "scoped" calls from one page only.
class ScopedAuthority final : public shell::Authority {
 public:
  bool allows(std::string_view, std::string_view, const shell::CallOrigin&) const override { return true; }
  shell::CommandScopes scopes(std::string_view, std::string_view command,
                              const shell::CallOrigin& origin) const override {
    if (command != "scoped" || origin.url != "https://a.test/") return {};
    return {{{Json{{"url", "https://api.test"}}}, {Json{{"url", "https://api.test/private"}}}}};
  }
};

TEST(CommandScopes, ReachTheCommandOnlyWhenTheAdmittingEntriesCarryThem) {
  auto reflect = [](shell::Invocation inv) {
    Json scopes = Json::array();
    for (const auto& scope : inv.scopes()) scopes.push_back({{"allow", scope.allow}, {"deny", scope.deny}});
    inv.respond(std::move(scopes));
    return true;
  };
  shell::Builder builder;
  builder.plugin({"p", reflect, nullptr});
  auto app = std::move(builder).build(std::make_shared<ScopedAuthority>(), 1);
  ASSERT_TRUE(app) << app.error();
  auto call = [&](std::string name, std::string url) {
    std::promise<Answer> answer;
    auto future = answer.get_future();
    (*app)->invoke(std::move(name), Json::object(), {"main", "main", std::move(url)}, nullptr,
                   [&answer](Answer a) { answer.set_value(std::move(a)); });
    return future.get();
  };
  auto scoped = call("plugin:p|scoped", "https://a.test/");
  ASSERT_TRUE(scoped) << scoped.error();
  EXPECT_EQ(*scoped,
            Json::parse(R"([{"allow":[{"url":"https://api.test"}],"deny":[{"url":"https://api.test/private"}]}])"));
  EXPECT_EQ(*call("plugin:p|scoped", "https://b.test/"), Json::array());
  EXPECT_EQ(*call("plugin:p|other", "https://a.test/"), Json::array());
}

TEST(RunEvents, ReachEveryHookInListOrder) {
  std::vector<std::string> seen;
  auto plugin = [&](std::string id) {
    shell::Plugin p{id, nullptr, nullptr};
    p.on_event = [&seen, id](shell::RunEvent event) {
      seen.push_back(id + (event == shell::RunEvent::Exit ? " exit" : " ready"));
    };
    return p;
  };
  shell::Builder builder;
  builder.plugin(plugin("a")).plugin({"quiet", nullptr, nullptr}).plugin(plugin("b"));
  auto app = std::move(builder).build(std::make_shared<shell::AllowAll>(), 1);
  ASSERT_TRUE(app);
  (*app)->handle_run_event(shell::RunEvent::Ready);
  (*app)->handle_run_event(shell::RunEvent::Exit);
  EXPECT_EQ(seen, (std::vector<std::string>{"a ready", "b ready", "a exit", "b exit"}));
}

// Without an authority nothing would check the grants, so nothing is built.
TEST(ApplicationBuild, RefusesToBuildWithoutAPermissionAuthority) {
  shell::Builder builder;
  builder.plugin(test_plugin("alpha", std::make_shared<Recorded>()));
  auto app = std::move(builder).build(nullptr, 1);
  ASSERT_FALSE(app);
  EXPECT_EQ(app.error(), "an application needs a permission authority");
  EXPECT_THROW(shell::App({}, nullptr, shell::default_invoke_handler, nullptr, 1), std::invalid_argument);
}

}  // namespace
