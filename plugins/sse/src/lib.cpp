/*
 * Registers the plug-in "sse": the invoke handler routes the four command names through one
 * constant table, and setup hands the app a shared SseState built on the runtime's executor.
 */
#include "lib.hpp"

#include "commands.hpp"
#include "desktop.hpp"
#include "shell/command_table.hpp"
#include "sse/plugin.hpp"

namespace sse {

namespace {

const shell::CommandTable commands{
    {"registerListener", &register_listener_command},
    {"removeListener", &remove_listener_command},
    {"start_sse", &start_sse_command},
    {"stop_sse", &stop_sse_command},
};

}  // namespace

bool invoke_handler(shell::Invocation invocation) { return commands.dispatch(std::move(invocation)); }

base::Status setup(const shell::AppHandle& app) {
  app.manage(std::make_shared<SseState>(app.runtime().executor()));
  return {};
}

shell::Plugin init() { return shell::Plugin{"sse", &invoke_handler, &setup}; }

}  // namespace sse
