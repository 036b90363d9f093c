/*
 * Builds the "app-func" plug-in: a table maps the exact names screen_shot and get_mac_address to
 * their handlers. At setup a desktop handle and a copy of the given layers are registered as
 * application-managed state. init() without arguments supplies the platform's real screen capture
 * and MAC address lookup.
 */
#include <memory>

#include "app_func/plugin.hpp"
#include "commands/commands.hpp"
#include "desktop/desktop.hpp"
#include "shell/command_table.hpp"

namespace app_func {

namespace {

const shell::CommandTable command_table{
    {"screen_shot", &commands::screen_shot},
    {"get_mac_address", &commands::get_mac_address},
};

bool invoke_handler(shell::Invocation invocation) { return command_table.dispatch(std::move(invocation)); }

base::Status setup(const shell::AppHandle& app, const Layers& layers) {
  app.manage(std::make_shared<desktop::AppFuncHandle>(desktop::init(app)));
  // The layers the commands work through sit beside the handle.
  app.manage(std::make_shared<Layers>(layers));
  return {};
}

}  // namespace

shell::Plugin init(Layers layers) {
  // The layers are moved into the setup closure, so they live as long as the returned plug-in and
  // are copied into the application only when setup runs.
  return {"app-func", invoke_handler, [layers = std::move(layers)](const shell::AppHandle& app) { return setup(app, layers); }};
}

shell::Plugin init() { return init({platform::make_screen_capture(), platform::make_mac_address_lookup()}); }

}  // namespace app_func
