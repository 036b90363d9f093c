#include "app/desktop_shell.hpp"

#include <algorithm>

#include "app/shell_modules.hpp"

namespace app {

namespace {

// "https://host/*" -> "https://host"; "http://host:5173" stays.
std::string origin_of_pattern(std::string_view pattern) {
  auto scheme_end = pattern.find("://");
  if (scheme_end == std::string_view::npos) return std::string(pattern);
  auto path = pattern.find_first_of("/?#", scheme_end + 3);
  return std::string(pattern.substr(0, path));
}

}  // namespace

std::vector<std::string> trusted_origins(const config::RuntimeAuthority& authority) {
  std::vector<std::string> origins{std::string(shell::local_origin)};
  for (const auto& [key, entries] : authority.permissions().allowed)
    for (const auto& entry : entries) {
      if (entry.context.local) continue;
      auto origin = origin_of_pattern(entry.context.url_pattern);
      if (std::find(origins.begin(), origins.end(), origin) == origins.end()) origins.push_back(std::move(origin));
    }
  return origins;
}

shell::webkitgtk::DesktopOptions desktop_options(const ApplicationContext& context) {
  shell::webkitgtk::DesktopOptions options;
  options.product_name = context.config.product_name;
  options.version = context.config.version;
  options.windows = context.config.windows;
  if (context.authority) options.trusted_origins = trusted_origins(*context.authority);
  options.local_origin = context.local_origin;
  options.window_icon = context.default_window_icon;
  return options;
}

shell::webkitgtk::AddModules desktop_modules(const ApplicationContext& context) {
  return [config = context.config](shell::Builder& builder, shell::modules::ModuleHosts hosts) {
    add_shell_modules(builder, config, std::move(hosts));
  };
}

base::Status desktop_shell(shell::Builder builder, ApplicationContext context) {
  auto options = desktop_options(context);
  auto modules = desktop_modules(context);
  return shell::webkitgtk::run(std::move(builder), std::move(context.authority), std::move(options), modules);
}

}  // namespace app
