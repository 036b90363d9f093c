#pragma once
// The shell's own modules as this application sets them up, for the window
// program and the page bridge alike.

#include "config/app_config.hpp"
#include "shell/app.hpp"
#include "shell/modules/modules.hpp"

namespace app {

// The modules' settings: the application's identity from `config`, the bundle
// type from the object the program is linked with, and the hosts of the shell
// that runs the application.
shell::modules::ModuleOptions shell_module_options(const config::AppConfig& config,
                                                   shell::modules::ModuleHosts hosts);

// Puts the shell's modules before every plug-in of `builder`.
void add_shell_modules(shell::Builder& builder, const config::AppConfig& config, shell::modules::ModuleHosts hosts);

}  // namespace app
