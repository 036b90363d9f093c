// "app": the application's identity.

#include "core_state.hpp"
#include "module_args.hpp"
#include "shell/command_args.hpp"
#include "shell/command_table.hpp"

namespace shell::modules {

namespace {

// Each of these answers one field of the options the modules were set up with, as a JSON string.
Answer version(const Invocation& call) { return Json(core_state(call)->options.version); }
Answer name(const Invocation& call) { return Json(core_state(call)->options.product_name); }
Answer identifier(const Invocation& call) { return Json(core_state(call)->options.identifier); }
Answer shell_version_of(const Invocation&) { return Json(std::string(shell_version)); }
// Answers null when the program runs unpackaged, else the package format it was linked for.
Answer bundle_type(const Invocation& call) {
  const auto& type = core_state(call)->options.bundle_type;
  return type ? Json(*type) : Json(nullptr);
}

// Always fails, whatever the arguments: the desktop this shell runs on has no dock.
Answer set_dock_visibility(const Invocation&, const DockArgs&) {
  return base::fail("set_dock_visibility: this desktop (GTK on X11) has no dock to show or hide the application in");
}

// Maps the names pages call to their handlers; set_dock_visibility reads its DockArgs through
// with_args first.
const CommandTable table{{"version", &version},         {"name", &name},
                         {"identifier", &identifier},   {"shell_version", &shell_version_of},
                         {"bundle_type", &bundle_type}, {"set_dock_visibility", &with_args<&set_dock_visibility>}};

}  // namespace

Plugin app_module() {
  return {"app", [](Invocation call) { return table.dispatch(std::move(call)); }, nullptr};
}

}  // namespace shell::modules
