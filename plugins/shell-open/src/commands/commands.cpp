/*
 * Handles the open command: reads path and an optional with, refuses any program of choice, looks
 * up the opener registered in the plug-in's state, and passes the path to desktop::open, answering
 * null once it has been handed on.
 */
#include "commands/commands.hpp"

#include "desktop/desktop.hpp"

namespace shell_open::commands {

shell::Answer open(const shell::Invocation& invocation) {
  auto path = invocation.arg<std::string>("path");
  if (!path) return base::fail(std::move(path).error());
  auto with = invocation.arg<std::optional<std::string>>("with");
  if (!with) return base::fail(std::move(with).error());
  if (*with) return base::fail("cannot open " + *path + " with " + **with + ": only the default application is used");
  auto state = invocation.app().state<desktop::OpenerState>();
  // Without the registered state there is no opener to hand the path to.
  if (!state) return base::fail("the plug-in's setup step has not run");
  if (auto opened = desktop::open(*state->opener, *path); !opened) return base::fail(opened.error().display());
  return shell::Json(nullptr);
}

}  // namespace shell_open::commands
