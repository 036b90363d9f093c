// "menu": the window keeps the shell's default menu bar; menus built by the
// page are refused with a text that says so rather than reported as done.

#include <array>
#include <string_view>

#include "core_state.hpp"

namespace shell::modules {

namespace {

constexpr std::array<std::string_view, 22> commands = {"append",
                                                       "create_default",
                                                       "get",
                                                       "insert",
                                                       "is_checked",
                                                       "is_enabled",
                                                       "items",
                                                       "new",
                                                       "popup",
                                                       "prepend",
                                                       "remove",
                                                       "remove_at",
                                                       "set_accelerator",
                                                       "set_as_app_menu",
                                                       "set_as_help_menu_for_nsapp",
                                                       "set_as_window_menu",
                                                       "set_as_windows_menu_for_nsapp",
                                                       "set_checked",
                                                       "set_enabled",
                                                       "set_icon",
                                                       "set_text",
                                                       "text"};

bool refuse(Invocation call) {
  auto command = call.command();
  for (auto name : commands)
    if (name == command) {
      call.respond(base::fail("menu `" + std::string(command) +
                        "`: this shell keeps its default menu bar; menus built by the page are not supported"));
      return true;
    }
  return false;
}

}  // namespace

Plugin menu_module() { return {"menu", &refuse, nullptr}; }

}  // namespace shell::modules
