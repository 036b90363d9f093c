/*
 * Tests the whole command path. A Builder registers plug-ins and an authority, and build() gives
 * an App. Each test calls invoke with a command name, arguments, an origin and a sink, then waits
 * for the one answer. The plug-ins route names through static CommandTables to plain, task,
 * deferred and declared-record handlers, so the tests fix the exact texts for unknown commands,
 * refusals, bad arguments and throws. Further cases cover answering exactly once, the sink's own
 * answer form, setup order, run events, scopes and runtime size.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "shell/app.hpp"
#include "shell/async_mutex.hpp"
#include "shell/command_args.hpp"
#include "shell/command_table.hpp"

namespace {

// The same commands with declared argument records.
struct EchoArgs {
  std::string event;
  // Optional: an absent or null flag leaves it empty, which the handlers answer as null.
  std::optional<bool> flag;
};

// A rule run on the converted field. Its failure text is the whole answer, with no "invalid args"
// prefix: "x!" gives "event `x!` is refused".
base::Status event_rule(const std::string& event) {
  if (event.ends_with('!')) return base::fail("event `" + event + "` is refused");
  return {};
}

struct SumArgs {
  // Defaults to 0 but has no keeps_default, so an absent `to` still fails as a missing required
  // key.
  std::int32_t to = 0;
  // With keeps_default, an absent `add` stays 1: {"to": 41} sums to 42, {"to": 41, "add": 2} to
  // 43.
  std::int32_t add = 1;
};

}  // namespace

// The fields with_args reads into EchoArgs, in this order. Only `event` carries a rule.
template <>
struct shell::Record<EchoArgs> {
  static constexpr std::string_view name = "EchoArgs";
  static constexpr auto fields = std::tuple{field("event", &EchoArgs::event, &event_rule),
                                            field("flag", &EchoArgs::flag)};
};

// Declared `to` first: its failure is reported before one under `add`.
template <>
struct shell::Record<SumArgs> {
  static constexpr std::string_view name = "SumArgs";
  static constexpr auto fields = std::tuple{field("to", &SumArgs::to), field("add", &SumArgs::add, keeps_default)};
};

namespace {

using shell::Answer;
using shell::Json;

// Shared by every test plug-in of one fixture, so the test can see which setup steps ran and in
// what order.
struct Recorded {
  std::vector<std::string> setups;
};

// Reads each argument by name and returns the first failure as it stands. A null or absent flag
// arrives as an empty optional.
shell::Answer echo_event(const shell::Invocation& inv) {
  auto event = inv.arg<std::string>("event");
  if (!event) return base::fail(event.error());
  auto flag = inv.arg<std::optional<bool>>("flag");
  if (!flag) return base::fail(flag.error());
  return Json{{"event", *event}, {"flag", flag->has_value() ? Json(**flag) : Json()}};
}

// A task command, so its answer comes from the runtime once the coroutine completes: {"a": 41}
// gives 42.
shell::Task<Answer> slow_sum(const shell::Invocation& inv) {
  auto a = inv.arg<std::int32_t>("a");
  if (!a) co_return base::fail(a.error());
  co_return Json(*a + 1);
}

// Must build the same answer as echo_event, because both plug-ins are checked against one expected
// value.
shell::Answer echo_declared(const shell::Invocation&, const EchoArgs& args) {
  return Json{{"event", args.event}, {"flag", args.flag ? Json(*args.flag) : Json()}};
}

shell::Task<Answer> sum_declared(const shell::Invocation&, const SumArgs& args) { co_return Json(args.to + args.add); }

// Plug-in "delta" has no setup step, so it never shows in the setup log.
shell::Plugin declared_plugin() {
  static const shell::CommandTable table{
      {"echo", &shell::with_args<&echo_declared>},
      {"sum", &shell::with_args<&sum_declared>},
  };
  return {"delta", [](shell::Invocation inv) { return table.dispatch(std::move(inv)); }, nullptr};
}

// The id and log are copied into the setup step. The table is static, so every plug-in made here
// shares it.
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

// Refuses only the command named "secret", under any plug-in, even one that is not registered.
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
    // "alpha" is registered twice. The later one replaces the earlier and runs at its own place,
    // after "beta", so the log reads beta, then alpha.
    builder.plugin(test_plugin("alpha", log)).plugin(test_plugin("beta", log)).plugin(test_plugin("alpha", log));
    builder.plugin(declared_plugin());
    // Two runtime threads. A build failure stops SetUp, leaving app empty.
    auto built = std::move(builder).build(std::make_shared<RefuseCommand>(), 2);
    ASSERT_TRUE(built) << built.error();
    app = std::move(*built);
  }

  // Blocks the test thread until the sink receives the one answer, from whatever thread gives it.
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
  // Names without a lowercase "plugin:" prefix fail with the whole name. A known plug-in with an
  // unknown command names only the command. An unknown plug-in names the plug-in. The authority is
  // asked before either lookup, so gamma|secret is refused rather than not found.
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
  // "delta" reads the same arguments as a declared record: the same texts.
  for (const char* plugin : {"alpha", "delta"}) {
    // "alpha" reads its arguments one by one and "delta" through a declared record, yet both must
    // give the same failure texts.
    const std::string command = std::string("plugin:") + plugin + "|echo";
    for (const auto& c : cases) {
      auto answer = call(command, c.args);
      ASSERT_FALSE(answer) << command << " " << c.args;
      EXPECT_EQ(answer.error(), c.error) << command;
    }
    // The undeclared key is ignored, and the null flag is answered as null.
    auto ok = call(command, {{"event", "x"}, {"flag", nullptr}, {"undeclared", 1}});
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(*ok, (Json{{"event", "x"}, {"flag", nullptr}})) << command;
  }
}

TEST_F(Dispatch, DeclaredRecordsReportInDeclarationOrderKeepRulesAndDefaults) {
  struct Case {
    const char* command;
    Json args;
    Answer answer;
  } cases[] = {
      {"echo", {{"event", "x!"}}, base::fail(std::string("event `x!` is refused"))},
      {"echo", {{"event", "x!"}, {"flag", 1}}, base::fail(std::string("event `x!` is refused"))},
      {"sum", {{"add", "one"}},
       base::fail(std::string("invalid args `to` for command `sum`: command sum missing required key to"))},
      {"sum", {{"to", 1}, {"add", "one"}},
       base::fail(std::string("invalid args `add` for command `sum`: invalid type: string \"one\", expected i32"))},
      {"sum", {{"to", 41}}, Json(42)},
      {"sum", {{"to", 41}, {"add", 2}}, Json(43)},
  };
  // Fields are checked in declaration order, so the rule failure on `event` is reported before the
  // bad flag, and a missing `to` before the bad `add`. The loop compares only the side of the
  // Answer that is set.
  for (const auto& c : cases) {
    auto answer = call(std::string("plugin:delta|") + c.command, c.args);
    ASSERT_EQ(bool(answer), bool(c.answer)) << c.args;
    if (answer) EXPECT_EQ(*answer, *c.answer) << c.args;
    else EXPECT_EQ(answer.error(), c.answer.error()) << c.args;
  }
}

TEST_F(Dispatch, TaskCommandsAnswerFromTheRuntime) {
  auto answer = call("plugin:beta|sum", {{"a", 41}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, 42);
  // A task command's argument failure has the same form as a plain one's, with i32 as the expected
  // type.
  auto bad = call("plugin:beta|sum", {{"a", "x"}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "invalid args `a` for command `sum`: invalid type: string \"x\", expected i32");
}

// Commands of every kind that fail by throwing, and one that answers from a
// thread of its own after its handler has returned.
Answer throws_now(const shell::Invocation&) { throw std::runtime_error("the disk is full"); }
// Throws something that is not a std::exception. The answer then falls back to "command NAME
// failed".
Answer throws_no_exception_type(const shell::Invocation&) { throw 7; }
// Throws inside the task body, before any suspension. The failure still reaches the sink as an
// error with the exception's text.
shell::Task<Answer> throws_in_task(const shell::Invocation& inv) {
  if (inv.args().is_object()) throw std::runtime_error("the disk is full");
  co_return Json(nullptr);
}
// A deferred handler returns nothing and answers through its Invocation. Its throw is answered
// like the others.
void throws_deferred(shell::Invocation) { throw std::runtime_error("the disk is full"); }
// The first answer stands, and the throw after it adds no second one.
void answers_then_throws(shell::Invocation inv) {
  inv.respond(Json("first"));
  throw std::runtime_error("too late");
}

// The thread `answers_later` starts, and the gate it waits at before answering.
struct LaterAnswer {
  std::promise<void> go;
  std::thread thread;
};
// Set by the test before invoking "later" and cleared after the thread is joined. The handler
// reaches the gate and thread only through it.
LaterAnswer* later_answer = nullptr;

void answers_later(shell::Invocation inv) {
  // The Invocation moves into the thread, so the call stays open after the handler returns. The
  // gate lets the test see that nothing has been answered yet.
  later_answer->thread = std::thread([inv = std::move(inv), go = later_answer->go.get_future()] {
    go.wait();
    inv.respond(Json("later"));
  });
}

// One runtime thread and an authority that allows every command.
std::unique_ptr<shell::App> app_of_every_kind() {
  static const shell::CommandTable table{
      {"throws", &throws_now},
      {"throws_seven", &throws_no_exception_type},
      {"task_throws", &throws_in_task},
      {"deferred_throws", &throws_deferred},
      {"answers_then_throws", &answers_then_throws},
      {"later", &answers_later},
  };
  shell::Builder builder;
  builder.plugin({"p", [](shell::Invocation inv) { return table.dispatch(std::move(inv)); }, nullptr});
  auto app = std::move(builder).build(std::make_shared<shell::AllowAll>(), 1);
  EXPECT_TRUE(app) << app.error();
  return app ? std::move(*app) : nullptr;
}

// Every answer a call receives, with the thread it came from.
class Answers {
 public:
  // The lambda captures this, so the Answers object must outlive every call to the sink.
  shell::Responder::Sink sink() {
    return [this](Answer answer) {
      std::lock_guard lock(lock_);
      answers_.emplace_back(std::move(answer), std::this_thread::get_id());
      arrived_.notify_all();
    };
  }
  // Waits for at least one answer and returns a copy of the first. count() shows whether more
  // came.
  std::pair<Answer, std::thread::id> first() {
    std::unique_lock lock(lock_);
    arrived_.wait(lock, [&] { return !answers_.empty(); });
    return answers_.front();
  }
  std::size_t count() {
    std::lock_guard lock(lock_);
    return answers_.size();
  }

 private:
  std::mutex lock_;
  std::condition_variable arrived_;
  std::vector<std::pair<Answer, std::thread::id>> answers_;
};

TEST(CommandKinds, ACommandThatThrowsIsAnsweredWithTheTextWhicheverWayItRuns) {
  auto app = app_of_every_kind();
  ASSERT_TRUE(app);
  // Renders either side of an Answer as one string so each case compares a single text.
  auto shown = [](const Answer& answer) { return answer ? "value " + answer->dump() : "error " + answer.error(); };
  struct Case {
    const char* command;
    const char* answer;
  } cases[] = {
      {"throws", "error the disk is full"},
      {"throws_seven", "error command throws_seven failed"},
      {"task_throws", "error the disk is full"},
      {"deferred_throws", "error the disk is full"},
      // An answer given before the throw stands.
      {"answers_then_throws", "value \"first\""},
  };
  for (const auto& c : cases) {
    // A fresh Answers for each case, so counts never carry over between commands.
    Answers answers;
    app->invoke(std::string("plugin:p|") + c.command, Json::object(), {}, nullptr, answers.sink());
    auto [answer, from] = answers.first();
    EXPECT_EQ(shown(answer), c.answer) << c.command;
    EXPECT_EQ(answers.count(), 1u) << c.command;
  }
}

TEST(CommandKinds, ADeferredCommandAnswersAfterItsHandlerReturnedFromAnyThread) {
  auto app = app_of_every_kind();
  ASSERT_TRUE(app);
  LaterAnswer later;
  later_answer = &later;
  Answers answers;
  app->invoke("plugin:p|later", Json::object(), {}, nullptr, answers.sink());
  // The handler has returned; the call is still open.
  EXPECT_EQ(answers.count(), 0u);
  later.go.set_value();
  auto [answer, from] = answers.first();
  // Joined before later_answer is cleared, since the thread's closure holds what it read through
  // that pointer.
  later.thread.join();
  later_answer = nullptr;
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, "later");
  // The answer came from the thread that answers_later started, not the test thread.
  EXPECT_NE(from, std::this_thread::get_id());
  EXPECT_EQ(answers.count(), 1u);
}

TEST(Responder, AnswersExactlyOnce) {
  std::vector<Answer> answers;
  shell::Responder responder([&](Answer a) { answers.push_back(std::move(a)); });
  // Copies share one answered state. The first resolve wins, and the later reject and resolve
  // through either copy are dropped.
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
                    // The responder copy moves into a detached thread that ends at once, so the
                    // last copy may be dropped there.
                    if (inv.command() == "later") std::thread([responder = inv.responder()] {}).detach();
                    // "now" neither answers nor keeps its responder, so its rejection comes from
                    // the copies dropped in the handler.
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
    // Set by the deleter of `done`, which only the sink owns. The sink goes with the responder's
    // last copy.
    std::promise<void> released;
    {
      // The sink goes with the responder's last copy: then every answer is in.
      auto done = std::shared_ptr<void>(nullptr, [&released](void*) { released.set_value(); });
      (*app)->invoke(c.name, Json::object(), {}, nullptr,
                     [answers, done](Answer a) { answers->push_back(std::move(a)); });
    }
    // After the wait, no copy remains that could add an answer, so the size check counts every
    // answer ever given.
    released.get_future().wait();
    ASSERT_EQ(answers->size(), 1u) << c.name;
    EXPECT_EQ(shown(answers->front()), c.expected) << c.name;
  }
}

// A handler's own JSON text reaches a sink of texts as it stands and a sink
// of values parsed; a value reaches a sink of texts written. Failures and
// calls let go unanswered read the same to both.
shell::Task<shell::TextAnswer> writes_text(const shell::Invocation& inv) {
  // Text with its own spacing, "[1, 2,3]": a text sink gets it unchanged, and a value sink gets it
  // parsed.
  if (inv.args().contains("fail")) co_return base::fail("no text");
  co_return shell::JsonText("[1, 2,3]");
}
// A value sink gets it as it is. A text sink gets it written compactly, with the é as raw UTF-8.
Answer answers_value(const shell::Invocation&) { return Json{{"a", "\u00e9"}}; }
// Drops its Invocation unanswered, so both sinks get the unanswered_call text as an error.
void lets_go(shell::Invocation) {}

TEST(Responder, EachSinkReceivesTheAnswerInItsOwnForm) {
  static const shell::CommandTable table{
      {"text", &writes_text}, {"value", &answers_value}, {"unanswered", &lets_go}};
  shell::Builder builder;
  builder.plugin({"p", [](shell::Invocation inv) { return table.dispatch(std::move(inv)); }, nullptr});
  auto app = std::move(builder).build(std::make_shared<shell::AllowAll>(), 1);
  ASSERT_TRUE(app) << app.error();
  struct Case {
    const char* command;
    Json args;
    std::string as_text;  // "ok TEXT" or "err TEXT"
    Json as_value;        // {"ok": VALUE} or {"err": TEXT}
  } cases[] = {
      {"text", Json::object(), "ok [1, 2,3]", {{"ok", {1, 2, 3}}}},
      {"text", {{"fail", true}}, "err no text", {{"err", "no text"}}},
      {"value", Json::object(), "ok {\"a\":\"\u00e9\"}", {{"ok", {{"a", "\u00e9"}}}}},
      {"unanswered", Json::object(), "err " + std::string(shell::unanswered_call), {{"err", shell::unanswered_call}}},
  };
  // Each command is invoked twice with the same arguments. The type the sink takes, TextAnswer or
  // Answer, chooses the form it receives.
  for (const auto& c : cases) {
    const std::string name = std::string("plugin:p|") + c.command;
    std::promise<shell::TextAnswer> text;
    (*app)->invoke(name, c.args, {}, nullptr, [&](shell::TextAnswer a) { text.set_value(std::move(a)); });
    auto as_text = text.get_future().get();
    EXPECT_EQ(as_text ? "ok " + as_text->text() : "err " + as_text.error(), c.as_text) << name;

    std::promise<Answer> value;
    (*app)->invoke(name, c.args, {}, nullptr, [&](Answer a) { value.set_value(std::move(a)); });
    auto as_value = value.get_future().get();
    const Json shown = as_value ? Json{{"ok", *as_value}} : Json{{"err", as_value.error()}};
    EXPECT_EQ(shown, c.as_value) << name;
  }
}

// What a text holds (a budget's share) is let go with the text, wherever the sink keeps it.
TEST(Responder, ATextHoldsWhatItKeepsUntilItsSinkLetsItGo) {
  // Stands for a budget's share. The JsonText keeps it alive for as long as the text lives.
  auto hold = std::make_shared<int>(1);
  std::weak_ptr<int> held = hold;
  std::optional<shell::TextAnswer> kept;
  shell::Responder responder([&](shell::TextAnswer a) { kept = std::move(a); });
  responder.respond(shell::JsonText("7", std::move(hold)));
  ASSERT_TRUE(kept && *kept);
  EXPECT_FALSE(held.expired());
  // Dropping the sink's stored text lets the share go, since nothing else holds it.
  kept.reset();
  EXPECT_TRUE(held.expired());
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
  // Build does not run the application's setup. Only run_setup does.
  EXPECT_EQ(runs, 0);
  EXPECT_TRUE((*app)->run_setup());
  // The second run_setup reports success without running the step again.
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
  // The failure is prefixed with the plug-in's id. Plug-in "c" after it never runs.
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
  // Core modules come first, in the order given. The plug-in "window" gives way to the module, and
  // "app-func" and "sse" keep their relative order.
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
  // Build threads of 0 leave the builder's 3. A nonzero build value, 2, wins.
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
    // No scopes for any other command or page, so those calls see an empty list.
    if (command != "scoped" || origin.url != "https://a.test/") return {};
    // One scope whose allow list holds api.test and whose deny list holds its private path, as the
    // expected JSON below shows.
    return {{{Json{{"url", "https://api.test"}}}, {Json{{"url", "https://api.test/private"}}}}};
  }
};

TEST(CommandScopes, ReachTheCommandOnlyWhenTheAdmittingEntriesCarryThem) {
  // Answers with the scopes it received as JSON, so the test can see exactly what reached the
  // command.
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
  // Another page, or another command on the same page, gets no scopes.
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
  // "quiet" has no on_event hook and is skipped, while the hooked plug-ins keep list order.
  builder.plugin(plugin("a")).plugin({"quiet", nullptr, nullptr}).plugin(plugin("b"));
  auto app = std::move(builder).build(std::make_shared<shell::AllowAll>(), 1);
  ASSERT_TRUE(app);
  (*app)->handle_run_event(shell::RunEvent::Ready);
  (*app)->handle_run_event(shell::RunEvent::Exit);
  // Each event reaches every hook before the next event is handled.
  EXPECT_EQ(seen, (std::vector<std::string>{"a ready", "b ready", "a exit", "b exit"}));
}

// Without an authority nothing would check the grants, so nothing is built.
TEST(ApplicationBuild, RefusesToBuildWithoutAPermissionAuthority) {
  shell::Builder builder;
  builder.plugin(test_plugin("alpha", std::make_shared<Recorded>()));
  auto app = std::move(builder).build(nullptr, 1);
  ASSERT_FALSE(app);
  EXPECT_EQ(app.error(), "an application needs a permission authority");
  // The App constructor refuses a null authority by throwing, where build returns a failure.
  EXPECT_THROW(shell::App({}, nullptr, shell::default_invoke_handler, nullptr, 1), std::invalid_argument);
}

}  // namespace
