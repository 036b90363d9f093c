// Who ends the shared runtime, and on which thread.

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <future>
#include <thread>

#include "shell/app.hpp"
#include "shell/command_table.hpp"

namespace {

using shell::Answer;
using shell::Json;

// Tells the test which thread released it.
struct ReleaseProbe {
  // Set once, by the destructor, so the test's future yields the id of the thread that dropped the
  // last shared reference to the probe.
  std::promise<std::thread::id> released;
  ~ReleaseProbe() { released.set_value(std::this_thread::get_id()); }
};

// Waits until everything handed to the thread outside the runtimes so far has run.
void wait_for_outside_jobs() {
  // The outside thread runs its jobs one at a time in posting order. Once this job has set the
  // promise, every job posted before it has finished.
  std::promise<void> done;
  shell::detail::run_outside_runtimes([&] { done.set_value(); });
  done.get_future().wait();
}

// A task command that stays suspended on a day-long timer, so its call is still open when the
// application shuts down.
shell::Task<Answer> wait_a_day(const shell::Invocation&) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, std::chrono::hours(24));
  co_await timer.async_wait(boost::asio::use_awaitable);
  co_return Json(nullptr);
}

// One plug-in named probe, an authority that allows everything and a shared runtime of two
// threads. A failed build is reported and gives nullptr.
std::unique_ptr<shell::App> build_app(shell::PluginSetup setup, shell::InvokeHandler handler = nullptr) {
  shell::Builder builder;
  builder.plugin({"probe", std::move(handler), std::move(setup)});
  auto built = std::move(builder).build(std::make_shared<shell::AllowAll>(), 2);
  if (!built) ADD_FAILURE() << built.error();
  return built ? std::move(*built) : nullptr;
}

TEST(AppShutdown, ATaskHoldingTheLastReferenceEndsTheApplicationFromOutsideTheRuntime) {
  std::future<std::thread::id> released;
  std::shared_ptr<shell::App> app = build_app([&](const shell::AppHandle& handle) {
    auto probe = std::make_shared<ReleaseProbe>();
    released = probe->released.get_future();
    handle.manage(std::move(probe));
    return base::Status{};
  });
  ASSERT_TRUE(app);

  std::promise<void> go;
  std::promise<std::thread::id> task_thread;
  auto executor = app->handle().runtime().executor();
  // The coroutine takes its owner by value as a parameter, so the task's frame holds a reference
  // to the application that outlives the closure.
  shell::spawn(
      executor,
      []([[maybe_unused]] std::shared_ptr<shell::App> owner, std::shared_future<void> gate,
         std::promise<std::thread::id>& where) -> shell::Task<> {
        // Blocks this runtime thread, without suspending, until the test has dropped its own
        // reference. That makes the frame's copy the last one.
        gate.wait();
        where.set_value(std::this_thread::get_id());
        // `owner` goes with this frame, on this runtime thread.
        co_return;
      }(app, go.get_future().share(), task_thread),
      "holder");
  app.reset();
  go.set_value();

  auto runtime_thread = task_thread.get_future().get();
  auto release_thread = released.get();
  // Lets the teardown handed to the outside thread finish before the test ends.
  wait_for_outside_jobs();
  EXPECT_NE(release_thread, runtime_thread);
}

TEST(AppShutdown, EndsSuspendedTasksReleasesStatesAndRefusesLaterCalls) {
  std::future<std::thread::id> released;
  static const shell::CommandTable table{{"forever", &wait_a_day}};
  auto app = build_app(
      [&](const shell::AppHandle& handle) {
        auto probe = std::make_shared<ReleaseProbe>();
        released = probe->released.get_future();
        handle.manage(std::move(probe));
        return base::Status{};
      },
      [](shell::Invocation inv) { return table.dispatch(std::move(inv)); });
  ASSERT_TRUE(app);

  std::promise<Answer> never;
  app->invoke("plugin:probe|forever", Json::object(), {}, nullptr, [&](Answer a) { never.set_value(std::move(a)); });

  // A runtime thread cannot join itself.
  std::promise<base::Status> from_inside;
  // Shutdown from a runtime thread must fail, because join refuses to wait from a thread of its
  // own runtime.
  boost::asio::post(app->handle().runtime().executor(), [&] { from_inside.set_value(app->shutdown()); });
  EXPECT_FALSE(from_inside.get_future().get());

  EXPECT_TRUE(app->shutdown());
  // The shutdown releases the managed states before it returns, on the thread that called it.
  EXPECT_EQ(released.get(), std::this_thread::get_id());
  EXPECT_EQ(app->handle().state<ReleaseProbe>(), nullptr);

  std::promise<Answer> later;
  app->invoke("plugin:probe|forever", Json::object(), {}, nullptr, [&](Answer a) { later.set_value(std::move(a)); });
  auto answer = later.get_future().get();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "the application has shut down");
  // A second shutdown finds the io_context already gone and succeeds without doing anything.
  EXPECT_TRUE(app->shutdown());
}

TEST(RuntimeTeardown, TheLastOwnerOnARuntimeThreadHandsTheTeardownOutside) {
  auto runtime = std::make_shared<shell::Runtime>(2);
  std::promise<void> go, handed;
  boost::asio::post(runtime->executor(), [&handed, gate = go.get_future(), owner = runtime]() mutable {
    gate.wait();
    // Drops the last reference on a runtime thread. The Runtime destructor then hands the joining
    // of the threads and the io_context's destruction to the outside thread.
    owner.reset();
    handed.set_value();
  });
  runtime.reset();
  go.set_value();
  handed.get_future().wait();
  // The handler returned into the io_context's run loop after the reset; the
  // io_context must have outlived that.
  wait_for_outside_jobs();
}

}  // namespace
