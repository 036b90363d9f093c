/*
 * Assembles the "shell" plug-in: a one-entry table dispatches the open command, setup hands the
 * opener to the app as managed state, and the page receives an embedded script. Setup and the exit
 * handler capture the same opener, so the opener passed to init is the one ended at exit.
 */
#include "commands/commands.hpp"
#include "desktop/desktop.hpp"
#include "desktop/process_opener.hpp"
#include "embedded/open_links_script.hpp"
#include "shell/command_table.hpp"
#include "shell_open/plugin.hpp"

namespace shell_open {

namespace {

const shell::CommandTable command_table{
    {"open", &commands::open},
};

bool invoke_handler(shell::Invocation invocation) { return command_table.dispatch(std::move(invocation)); }

}  // namespace

std::shared_ptr<Opener> desktop_opener() { return std::make_shared<desktop::ProcessOpener>(); }

shell::Plugin init(std::shared_ptr<Opener> opener) {
  shell::Plugin plugin{"shell", invoke_handler, [opener](const shell::AppHandle& app) {
                         app.manage(std::make_shared<desktop::OpenerState>(desktop::OpenerState{opener}));
                         return base::Status{};
                       }};
  plugin.page_script = std::string(embedded::open_links_script());
  plugin.on_event = [opener](shell::RunEvent event) {
    // Only Exit ends what the opener started; every other run event passes through untouched.
    if (event == shell::RunEvent::Exit) opener->end_all();
  };
  return plugin;
}

shell::Plugin init() { return init(desktop_opener()); }

}  // namespace shell_open
