#pragma once
// What the desktop shell is told about this application, and the shell run
// that `run` hands the builder and the context to.

#include <memory>

#include "app/application_context.hpp"
#include "shell/local_origin.hpp"
#include "shell/webkitgtk/desktop.hpp"

namespace app {

// The origins whose top-level pages may reach commands: the local origin and
// every remote origin the grants name, each once, in the grants' order.
std::vector<std::string> trusted_origins(const config::RuntimeAuthority& authority);

// Windows, product name and version, trusted origins and the local origin from the context.
shell::webkitgtk::DesktopOptions desktop_options(const ApplicationContext& context);

// Adds the shell's modules with the hosts of the desktop shell.
shell::webkitgtk::AddModules desktop_modules(const ApplicationContext& context);

// Runs the desktop shell; comes back only when building the application failed.
base::Status desktop_shell(shell::Builder builder, ApplicationContext context);

}  // namespace app
