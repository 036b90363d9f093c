/*
 * Builds the application context on a dedicated named thread with a fixed stack size, then runs
 * the shell. Every failure becomes a report on standard error and exit status 101. The factory
 * reaches that thread through a state record passed by pointer. The caller joins the thread before
 * it reads the outcome, so no lock is needed.
 */
#include "app/detail/startup.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

namespace app {

namespace detail {

namespace {

std::string current_thread_name() {
  // The main thread is the one whose thread id equals the process id.
  if (::gettid() == ::getpid()) return "main";
  char name[16] = {};
  if (::pthread_getname_np(::pthread_self(), name, sizeof name) != 0 || name[0] == '\0') return "<unnamed>";
  return name;
}

// Lives on the caller's stack for the whole thread run, because the caller joins before it
// returns.
struct ContextThread {
  const ContextFactory* factory;
  std::optional<ApplicationContext> outcome;
};

void* context_thread_main(void* arg) {
  auto* state = static_cast<ContextThread*>(arg);
  ::pthread_setname_np(::pthread_self(), context_thread_name);
  // No exception may leave the thread function. A failure leaves `outcome` empty, which the caller
  // reads as a failed factory.
  try {
    state->outcome = (*state->factory)();
  } catch (const std::exception& error) {
    report_fatal(error.what());
  } catch (...) {
    report_fatal("unknown error");
  }
  return nullptr;
}

}  // namespace

void report_fatal(std::string_view message) {
  std::string report = "thread '" + current_thread_name() + "' failed: ";
  report.append(message).push_back('\n');
  std::fwrite(report.data(), 1, report.size(), stderr);
  std::fflush(stderr);
}

void fatal_error(std::string_view message) {
  report_fatal(message);
  std::fflush(stdout);
  // _Exit skips atexit handlers and static destructors, so both streams are flushed by hand first.
  std::_Exit(101);
}

base::Result<std::optional<ApplicationContext>> build_context_on_thread(const ContextFactory& factory,
                                                                         std::size_t stack_size) {
  ContextThread state{&factory, std::nullopt};
  pthread_attr_t attr;
  ::pthread_attr_init(&attr);
  // If the stack size is refused, no thread is created and the error code is reported in the same
  // way as a failed create.
  int rc = ::pthread_attr_setstacksize(&attr, stack_size);
  pthread_t thread{};
  if (rc == 0) rc = ::pthread_create(&thread, &attr, context_thread_main, &state);
  ::pthread_attr_destroy(&attr);
  if (rc != 0) return base::fail(std::string(std::strerror(rc)));
  ::pthread_join(thread, nullptr);
  // The outcome is read only after the join, which orders this read after the thread's write.
  return std::move(state.outcome);
}

void run_with(shell::Builder builder, const ContextFactory& factory, const ShellRun& shell_run,
              std::size_t stack_size) {
  auto outcome = build_context_on_thread(factory, stack_size);
  if (!outcome) fatal_error("unable to create thread with 8MiB stack: " + outcome.error());
  // A failed factory has already printed its own report from the context thread.
  if (!*outcome) {
    std::fputs("The generated application context failed during its creation.\n", stderr);
    std::fflush(stderr);
    std::_Exit(101);
  }
  // The shell ends the process itself unless building the application failed.
  auto failed = shell_run(std::move(builder), std::move(**outcome));
  // Any return reaches this line: a success status is reported as "the shell came back", and an
  // error carries its own text.
  fatal_error("error while running the application: " + (failed ? std::string("the shell came back") : failed.error()));
}

}  // namespace detail

}  // namespace app
