#include "app/application_builder.hpp"

#include "app_func/plugin.hpp"
#include "sse/plugin.hpp"

// Plug-ins register here, in the application's order.

namespace app {

shell::Status app_setup_hook(shell::App&) { return {}; }

bool app_invoke_handler(shell::Invocation) { return false; }

shell::Builder application_builder() {
  shell::Builder builder;
  builder.plugin(app_func::init());  // 1. app-func
  // 2. os
  // 3. http
  // 4. shell
  // 5. desktop-micphone-recorder
  builder.plugin(sse::init());  // 6. sse
  builder.setup(app_setup_hook);
  // 7. mac-speaker-recorder
  builder.invoke_handler(app_invoke_handler);
  return builder;
}

}  // namespace app
