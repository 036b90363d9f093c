#pragma once
// The desktop shell on GTK 3 and WebKitGTK 4.1: its event loop, windows with
// one web view each, the page bridge and the local origin. No GTK or WebKit
// type appears here.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/local_origin.hpp"
#include "shell/modules/modules.hpp"
#include "shell/window_config.hpp"

namespace shell::webkitgtk {

struct DesktopOptions {
  // About's title and version.
  std::string product_name;
  std::string version;
  // Windows marked for creation open at the loop's start-up, in this order.
  std::vector<WindowConfig> windows;
  // Origins ("https://host", "http://host:port", "quillora://localhost") whose
  // top-level pages get the bridge and may call commands.
  std::vector<std::string> trusted_origins;
  // Serves every request of the local origin.
  std::shared_ptr<const LocalOriginServer> local_origin;
  // The icon of every window and the logo of About; none when empty.
  WindowIcon window_icon;
  // Whether web views may draw through GL. Unset, start-up decides from the
  // machine: off where GL could only run in software, else WebKit's default.
  std::optional<bool> hardware_acceleration;
};

// Adds the shell's own modules to the builder, with the hosts this shell offers them.
using AddModules = std::function<void(Builder&, modules::ModuleHosts)>;

// Runs the shell on the calling thread, which must be the main thread (any
// other: a fatal error). Has `add_modules` add the shell's modules, then sets
// them up and the plug-ins; comes back only with the error of that step.
// Otherwise it runs until the last window closes, hands Exit to the plug-ins
// and ends the process with status 0.
base::Status run(Builder builder, std::shared_ptr<const Authority> authority, DesktopOptions options,
                 const AddModules& add_modules);

// For tests, on the loop's thread. Titles keep their access-key marks ("_File");
// a separator is "---".
// The menus of window `label`'s menu bar, left to right, each title followed
// by its items' titles; empty when the window has no menu bar.
std::vector<std::vector<std::string>> menu_bar(std::string_view label);
// Opens the menu at `index` of window `label`'s menu bar, as a click on its title does.
bool open_menu(std::string_view label, std::size_t index);
// The titles of the items of every open menu.
std::vector<std::vector<std::string>> open_menus();
// Closes every open menu.
void close_menus();
// Activates the item `id` of a menu shown in window `label`, as a click on
// it does; false when no such item is shown there.
bool click_menu_item(std::string_view label, std::string_view id);

}  // namespace shell::webkitgtk
