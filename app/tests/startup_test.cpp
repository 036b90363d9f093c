/*
 * Tests the application's start-up path. The builder must register its plug-ins in a fixed order.
 * The context factory must run on its own named thread with the given stack, and a thrown
 * ContextBuildError must turn into an empty outcome plus one stderr line. run_with must build the
 * context, set up each plug-in, run the application's setup step and only then enter the loop.
 * Failures end the process with status 101, so those cases run as death tests, with a headless
 * shell standing in for the windowed one so the loop can check the recorded steps and exit.
 */
#include "app/detail/startup.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/application_builder.hpp"

namespace {

using app::detail::run_with;

// The order the builder must keep; recording_builder registers the same ids in it, and the
// start-up death test expects their setups in it.
const std::vector<std::string> application_order = {
    "app-func", "os", "http", "shell", "desktop-micphone-recorder", "sse", "mac-speaker-recorder"};

TEST(ApplicationBuilder, RegistersThePluginsInTheApplicationsOrder) {
  auto builder = app::application_builder();
  std::vector<std::string> ids;
  for (const auto& plugin : builder.plugins()) ids.push_back(plugin.id);
  // Plug-ins that are not part of this build yet are absent; the others keep their places.
  std::vector<std::string> expected;
  // Keeps only the ids actually registered, so with "sse" absent `expected` holds the other six in
  // this order; the equality then checks order alone.
  std::copy_if(application_order.begin(), application_order.end(), std::back_inserter(expected),
               [&](const std::string& id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); });
  EXPECT_EQ(ids, expected);
  // These three, however, must be present.
  for (const char* ready_made : {"os", "http", "shell"})
    EXPECT_NE(std::find(ids.begin(), ids.end(), ready_made), ids.end()) << ready_made;
}

TEST(ContextThread, RunsTheFactoryOnANamedThreadWithAn8MiBStack) {
  std::size_t stack = 0;
  std::string name;
  // Starts true so that a factory that never runs fails the check below.
  bool on_caller = true;
  const auto caller = ::pthread_self();
  auto outcome = app::detail::build_context_on_thread(
      [&] {
        pthread_attr_t attr;
        // If this call fails, `stack` stays 0 and the size check below fails.
        if (::pthread_getattr_np(::pthread_self(), &attr) == 0) {
          ::pthread_attr_getstacksize(&attr, &stack);
          ::pthread_attr_destroy(&attr);
        }
        // Sixteen bytes is the Linux limit for a thread name, terminator included.
        char buffer[16] = {};
        ::pthread_getname_np(::pthread_self(), buffer, sizeof buffer);
        name = buffer;
        on_caller = ::pthread_equal(caller, ::pthread_self());
        return app::build_application_context();
      },
      app::detail::context_thread_stack_size);
  // The outcome has two levels: the outer one is false only when the thread could not be created
  // and carries the system's text, the inner one is false when the factory failed.
  ASSERT_TRUE(outcome) << outcome.error();
  ASSERT_TRUE(*outcome);
  EXPECT_TRUE((*outcome)->authority);
  EXPECT_FALSE(on_caller);
  EXPECT_EQ(stack, 8u * 1024 * 1024);
  EXPECT_EQ(name, app::detail::context_thread_name);
}

TEST(ContextThread, ReportsAFailedFactoryAsNoContext) {
  // The failure is reported on stderr, so stderr is captured to compare its exact text.
  testing::internal::CaptureStderr();
  auto outcome = app::detail::build_context_on_thread(
      []() -> app::ApplicationContext { throw app::ContextBuildError("invalid URL `x`"); },
      app::detail::context_thread_stack_size);
  auto err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(*outcome);
  EXPECT_EQ(err, std::string("thread '") + app::detail::context_thread_name + "' failed: invalid URL `x`\n");
}

// A record of start-up as the steps happen; inherited by the death-test child.
std::vector<std::string>& steps() {
  // A function-local static, so every step plugin and the factory append to one log.
  static std::vector<std::string> log;
  return log;
}

shell::Plugin step_plugin(std::string id) {
  return {id, nullptr, [id](const shell::AppHandle&) {
            steps().push_back("setup " + id);
            return base::Status{};
          }};
}

shell::Builder recording_builder() {
  shell::Builder builder;
  for (const auto& id : application_order) {
    builder.plugin(step_plugin(id));
    // The application's setup is added right after "sse" is registered, yet the death test expects
    // it after every plug-in's setup.
    if (id == "sse")
      builder.setup([](shell::App&) {
        steps().push_back("app setup");
        return base::Status{};
      });
  }
  return builder;
}

app::ApplicationContext recording_factory() {
  steps().push_back("context");
  return app::build_application_context();
}

// A shell without a window: builds the application, runs its setup step, then `loop`.
template <class Loop>
app::detail::ShellRun headless(Loop loop) {
  return [loop](shell::Builder builder, app::ApplicationContext context) -> base::Status {
    auto app = std::move(builder).build(context.authority);
    if (!app) return base::fail(std::move(app).error());
    if (auto setup = (*app)->run_setup(); !setup) return base::fail(std::move(setup).error());
    loop(**app);
    // Ends the child without destructors or atexit handlers, so its stderr holds only what the
    // loop printed.
    std::_Exit(0);
  };
}

class StartupDeathTest : public ::testing::Test {
 protected:
  // Start-up creates a thread, and the threadsafe style runs the death-test child by re-executing
  // the test binary, as gtest advises for processes with threads.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(StartupDeathTest, BuildsTheContextThenSetsUpThePluginsInOrderThenTheApplicationThenLoops) {
  auto loop = [](shell::App&) {
    std::vector<std::string> expected = {"context"};
    for (const auto& id : application_order) expected.push_back("setup " + id);
    expected.push_back("app setup");
    // On a mismatch the recorded steps go to stderr with status 3, so the failure shows the real
    // order.
    if (steps() != expected) {
      for (const auto& step : steps()) std::fprintf(stderr, "%s\n", step.c_str());
      std::_Exit(3);
    }
    std::fputs("event loop\n", stderr);
  };
  EXPECT_EXIT(run_with(recording_builder(), recording_factory, headless(loop)), testing::ExitedWithCode(0),
              "^event loop\n$");
}

TEST_F(StartupDeathTest, AFailedContextEndsWith101BeforeAnyPluginIsSetUp) {
  auto failing = []() -> app::ApplicationContext { throw app::ContextBuildError("invalid URL pattern `x`"); };
  auto loop = headless([](shell::App&) { std::_Exit(4); });
  // Two stderr lines are expected: the thread's failure, then the generic message.
  EXPECT_EXIT(run_with(recording_builder(), failing, loop), testing::ExitedWithCode(101),
              "^thread 'app-context' failed: invalid URL pattern `x`\n"
              "The generated application context failed during its creation\\.\n$");
  // Its setup step would end the child with status 5: no plug-in is set up after a failed context.
  auto no_setup_builder = [] {
    shell::Builder builder;
    builder.plugin({"first", nullptr, [](const shell::AppHandle&) -> base::Status { std::_Exit(5); }});
    return builder;
  };
  EXPECT_EXIT(run_with(no_setup_builder(), failing, loop), testing::ExitedWithCode(101), "failed during its creation");
}

TEST_F(StartupDeathTest, AThreadThatCannotBeCreatedEndsWith101AndTheSystemsText) {
  // No system gives a thread a stack of a quarter of the address space.
  const std::size_t impossible = std::size_t{1} << 62;
  // Called directly first to obtain the system's error text, which run_with's message must then
  // repeat verbatim.
  auto outcome = app::detail::build_context_on_thread(recording_factory, impossible);
  ASSERT_FALSE(outcome);
  EXPECT_FALSE(outcome.error().empty());
  EXPECT_EXIT(run_with(recording_builder(), recording_factory, headless([](shell::App&) {}), impossible),
              testing::ExitedWithCode(101),
              "^thread 'main' failed: unable to create thread with 8MiB stack: " + outcome.error() + "\n$");
}

TEST_F(StartupDeathTest, AFailingPluginSetupEndsWith101NamingThePlugin) {
  shell::Builder builder;
  // The second plug-in's setup fails, so the message must name it by its id, "http".
  builder.plugin(step_plugin("app-func")).plugin({"http", nullptr, [](const shell::AppHandle&) {
                                                    return base::Status(base::fail("no cache directory"));
                                                  }});
  EXPECT_EXIT(run_with(std::move(builder), recording_factory, headless([](shell::App&) { std::_Exit(4); })),
              testing::ExitedWithCode(101),
              "^thread 'main' failed: error while running the application: plugin http: no cache directory\n$");
}

}  // namespace
