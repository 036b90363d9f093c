/*
 * Turns the application config and a shell's hosts into module settings and installs the core
 * modules on a builder.
 */
#include "app/shell_modules.hpp"

#include "app/bundle_type.hpp"

namespace app {

shell::modules::ModuleOptions shell_module_options(const config::AppConfig& config,
                                                   shell::modules::ModuleHosts hosts) {
  shell::modules::ModuleOptions options;
  options.product_name = config.product_name;
  options.version = config.version;
  options.identifier = config.identifier;
  options.windows = std::move(hosts.windows);
  options.menus = std::move(hosts.menus);
  options.images = std::move(hosts.images);
  // The bundle type is set only when the linked bundle object reports one, so the build-tree
  // program leaves it unset.
  if (auto type = bundle_type()) options.bundle_type = std::string(*type);
  return options;
}

void add_shell_modules(shell::Builder& builder, const config::AppConfig& config, shell::modules::ModuleHosts hosts) {
  builder.core_modules(shell::modules::core_modules(shell_module_options(config, std::move(hosts))));
}

}  // namespace app
