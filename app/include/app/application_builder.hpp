#pragma once

#include <cstddef>

#include "shell/app.hpp"

namespace app {

// Threads of the shell's shared runtime. Its command tasks, session read loops
// and event streams wait asynchronously; only a capture back end's start or
// stop blocks its worker (device and display queries, the join of the
// system-audio capture thread), at most one per capture plug-in at a time
// under its back-end lock, and what it waits for may need a free worker (a
// recognition session that is connecting). Sessions wait for their states on
// threads of their own. Four leave two free even then, whatever the core count.
inline constexpr std::size_t shared_runtime_threads = 4;

// The builder with every plug-in, the application's setup step and its invoke
// handler registered in the application's fixed order.
shell::Builder application_builder();

// The application's own setup step and invoke handler: it serves no command.
base::Status app_setup_hook(shell::App& app);
bool app_invoke_handler(shell::Invocation invocation);

}  // namespace app
