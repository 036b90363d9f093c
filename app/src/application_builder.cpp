/*
 * Assembles the builder that the program and the page bridge both start from: seven plug-ins in a
 * fixed sequence, a setup step and an invoke handler that do nothing, and a fixed size for the
 * shared runtime.
 */
#include "app/application_builder.hpp"

#include "app_func/plugin.hpp"
#include "config/app_config.hpp"
#include "desktop_micphone_recorder/plugin.hpp"
#include "http_plugin/plugin.hpp"
#include "mac_speaker_recorder/plugin.hpp"
#include "os_plugin/plugin.hpp"
#include "shell_open/plugin.hpp"
#include "sse/plugin.hpp"

// Plug-ins register here, in the application's order.

namespace app {

// Succeeds without doing any work.
base::Status app_setup_hook(shell::App&) { return {}; }

// Returns false for every invocation.
bool app_invoke_handler(shell::Invocation) { return false; }

shell::Builder application_builder() {
  shell::Builder builder;
  builder.plugin(app_func::init());  // 1. app-func
  // 2. os
  builder.plugin(os_plugin::init());
  // 3. http
  builder.plugin(http_plugin::init({std::string(config::identifier)}));
  // 4. shell
  builder.plugin(shell_open::init());
  // 5. desktop-micphone-recorder
  builder.plugin(desktop_micphone_recorder::init());
  // 6. sse
  builder.plugin(sse::init());
  // The setup step is registered between the sixth and seventh plug-ins, and that position is part
  // of the fixed order.
  builder.setup(app_setup_hook);
  // 7. mac-speaker-recorder
  builder.plugin(mac_speaker_recorder::init());
  builder.invoke_handler(app_invoke_handler);
  builder.runtime_threads(shared_runtime_threads);
  return builder;
}

}  // namespace app
