/*
 * Derives the desktop shell's settings from the application context and hands control to the
 * WebKitGTK shell run. The trusted origin list starts with the local origin and then adds the
 * origins of grants that are not local. The module callback holds its own copy of the config, so
 * it does not depend on the context that is moved into the run.
 */
#include "app/desktop_shell.hpp"

#include <algorithm>

#include "app/shell_modules.hpp"
#include "shell/url_origin.hpp"

namespace app {

// Duplicates are dropped by a linear search that keeps first-seen order, so two grants for pages
// on one remote host add its origin once. Grants whose pattern yields an empty origin are skipped.
std::vector<std::string> trusted_origins(const config::RuntimeAuthority& authority) {
  std::vector<std::string> origins{std::string(shell::local_origin)};
  for (const auto& [key, entries] : authority.permissions().allowed)
    for (const auto& entry : entries) {
      if (entry.context.local) continue;
      auto origin = shell::origin_of(entry.context.url_pattern);
      if (origin.empty()) continue;
      if (std::find(origins.begin(), origins.end(), origin) == origins.end()) origins.push_back(std::move(origin));
    }
  return origins;
}

shell::webkitgtk::DesktopOptions desktop_options(const ApplicationContext& context) {
  shell::webkitgtk::DesktopOptions options;
  options.product_name = context.config.product_name;
  options.version = context.config.version;
  options.windows = context.config.windows;
  // When there is no authority, no trusted origins are set here.
  if (context.authority) options.trusted_origins = trusted_origins(*context.authority);
  options.local_origin = context.local_origin;
  options.window_icon = context.default_window_icon;
  return options;
}

shell::webkitgtk::AddModules desktop_modules(const ApplicationContext& context) {
  // Captures the config by value, because `context` is moved into the run after this callback is
  // made.
  return [config = context.config](shell::Builder& builder, shell::modules::ModuleHosts hosts) {
    add_shell_modules(builder, config, std::move(hosts));
  };
}

base::Status desktop_shell(shell::Builder builder, ApplicationContext context) {
  // Options and modules are taken before the authority is moved out of the context.
  auto options = desktop_options(context);
  auto modules = desktop_modules(context);
  return shell::webkitgtk::run(std::move(builder), std::move(context.authority), std::move(options), modules);
}

}  // namespace app
