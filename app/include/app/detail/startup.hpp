#pragma once
// The pieces of start-up, separated so that tests can run them with their own
// builder, context factory and event loop.

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

#include "app/application_context.hpp"
#include "shell/app.hpp"

namespace app::detail {

inline constexpr std::size_t context_thread_stack_size = 8 * 1024 * 1024;
inline constexpr const char* context_thread_name = "app-context";

using ContextFactory = std::function<ApplicationContext()>;
// Runs the shell with the builder and the context; ends the process itself and
// comes back only with the error of building the application (its modules and
// plug-ins).
using ShellRun = std::function<base::Status(shell::Builder, ApplicationContext)>;

// Runs `factory` on a thread with `stack_size` bytes of stack and joins it.
// The outcome is the context, or nothing when the factory failed (its report
// is on standard error); an error when the thread could not be created.
base::Result<std::optional<ApplicationContext>> build_context_on_thread(const ContextFactory& factory,
                                                                         std::size_t stack_size);

// Writes the fatal-error report of the calling thread without ending the process.
void report_fatal(std::string_view message);
// Writes the report and ends the process with status 101.
[[noreturn]] void fatal_error(std::string_view message);

// `stack_size` is fixed for the program; tests pass an impossible one.
[[noreturn]] void run_with(shell::Builder builder, const ContextFactory& factory, const ShellRun& shell_run,
                           std::size_t stack_size = context_thread_stack_size);

}  // namespace app::detail
