#pragma once
// A plug-in value: an id, an invoke handler and a setup step; ready-made
// plug-ins may also carry a page script and a hook on the event loop's events.

#include <functional>
#include <string>

#include "shell/invocation.hpp"

namespace shell {

// Answers whether the handler took charge of the call; on false the shell answers it.
using InvokeHandler = std::function<bool(Invocation)>;
using PluginSetup = std::function<base::Status(const AppHandle&)>;

// Events of the window shell's loop, handed to the plug-ins in list order.
enum class RunEvent {
  Ready,  // the loop has started and the main window exists
  Exit,   // the loop has ended; the process ends when every hook has returned
};
using RunEventHook = std::function<void(RunEvent)>;

struct Plugin {
  std::string id;
  InvokeHandler invoke_handler;
  PluginSetup setup;
  // Added by the window shell to every page at document start, before the page's own scripts.
  std::string page_script = {};
  RunEventHook on_event = {};
};

}  // namespace shell
