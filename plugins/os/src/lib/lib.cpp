#include "commands/commands.hpp"
#include "desktop/desktop.hpp"
#include "os_plugin/plugin.hpp"
#include "shell/command_table.hpp"

namespace os_plugin {

namespace {

// The other OS facts are read from the page's published object, not served.
const shell::CommandTable command_table{
    {"locale", &commands::locale},
    {"hostname", &commands::hostname},
};

bool invoke_handler(shell::Invocation invocation) { return command_table.dispatch(std::move(invocation)); }

}  // namespace

shell::Plugin init() {
  shell::Plugin plugin{"os", invoke_handler, nullptr};
  plugin.page_script = desktop::page_script(desktop::read_os_facts());
  return plugin;
}

}  // namespace os_plugin
