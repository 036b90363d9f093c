/*
 * Answers the os plug-in's commands: locale gives the user's language tag or JSON null, and
 * hostname gives the machine's name or fails with the system error's text.
 */
#include "commands/commands.hpp"

#include "desktop/desktop.hpp"

namespace os_plugin::commands {

shell::Answer locale(const shell::Invocation&) {
  auto tag = desktop::locale();
  return tag ? shell::Json(*tag) : shell::Json(nullptr);
}

shell::Answer hostname(const shell::Invocation&) {
  auto name = desktop::hostname();
  if (!name) return base::fail(name.error().display());
  return shell::Json(std::move(*name));
}

}  // namespace os_plugin::commands
