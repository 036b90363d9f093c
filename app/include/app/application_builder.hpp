#pragma once

#include "shell/app.hpp"

namespace app {

// The builder with every plug-in, the application's setup step and its invoke
// handler registered in the application's fixed order.
shell::Builder application_builder();

// The application's own setup step and invoke handler: it serves no command.
base::Status app_setup_hook(shell::App& app);
bool app_invoke_handler(shell::Invocation invocation);

}  // namespace app
