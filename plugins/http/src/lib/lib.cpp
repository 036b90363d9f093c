/*
 * Builds the plug-in: its four page commands, the fetch script, a setup step that finds and checks
 * the cookie file before creating the shared state, and an exit hook that reaches that state
 * through a shared weak slot.
 */
#include "commands/commands.hpp"
#include "desktop/desktop.hpp"
#include "embedded/fetch_script.hpp"
#include "http_plugin/plugin.hpp"
#include "shell/command_table.hpp"

namespace http_plugin {

namespace {

const shell::CommandTable command_table{
    {"fetch", &commands::fetch},
    {"fetch_send", &commands::fetch_send},
    {"fetch_read_body", &commands::fetch_read_body},
    {"fetch_cancel", &commands::fetch_cancel},
};

bool invoke_handler(shell::Invocation invocation) { return command_table.dispatch(std::move(invocation)); }

// A cache_home supplied by the app wins; otherwise cookie_file_path chooses the path, and its
// error text is carried over.
base::Result<std::filesystem::path> cookie_file(const Options& options) {
  if (!options.cache_home) {
    auto path = cookie_file_path(options.app_identifier);
    if (!path) return base::fail(path.error().message);
    return *path;
  }
  auto home = options.cache_home();
  if (!home) return base::fail(std::move(home).error());
  return *home / options.app_identifier / ".cookies";
}

}  // namespace

shell::Plugin init(Options options) {
  // The state is the setup step's; the exit hook reaches it through this slot.
  auto slot = std::make_shared<std::weak_ptr<desktop::HttpState>>();
  auto setup = [options, slot](const shell::AppHandle& app) -> base::Status {
    auto file = cookie_file(options);
    if (!file) return base::fail(std::move(file).error());
    // The folder and file are checked before any state exists, so one that cannot be used fails
    // setup with its text.
    if (auto prepared = CookieStore::prepare(*file); !prepared) return base::fail(prepared.error().message);
    auto state = std::make_shared<desktop::HttpState>(std::move(*file));
    *slot = state;
    app.manage(std::move(state));
    return {};
  };
  shell::Plugin plugin{"http", invoke_handler, std::move(setup)};
  plugin.page_script = std::string(embedded::fetch_script());
  plugin.on_event = [slot](shell::RunEvent event) {
    if (event != shell::RunEvent::Exit) return;
    // The slot keeps nothing alive: once the app has dropped the state, the exit does nothing.
    if (auto state = slot->lock()) state->exit();
  };
  return plugin;
}

}  // namespace http_plugin
