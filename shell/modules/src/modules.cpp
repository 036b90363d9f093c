/*
 * Lists the eight core modules and gives them one shared CoreState, which the handlers reach
 * through core_state.
 */
#include "shell/modules/modules.hpp"

#include "core_state.hpp"

namespace shell::modules {

std::shared_ptr<CoreState> core_state(const Invocation& invocation) { return invocation.app().state<CoreState>(); }

std::vector<Plugin> core_modules(ModuleOptions options) {
  std::vector<Plugin> modules = {app_module(),  event_module(), window_module(),    webview_module(),
                                 path_module(), image_module(), resources_module(), menu_module()};
  // Only the first module's setup registers the state, built once from the options; if the app's
  // manage refuses it, setup fails.
  modules.front().setup = [state = std::make_shared<CoreState>(std::move(options))](const AppHandle& app) -> base::Status {
    if (!app.manage(state)) return base::fail("the shell's modules are set up twice");
    return {};
  };
  return modules;
}

}  // namespace shell::modules
