#pragma once
// A plug-in value: an id, an invoke handler and a setup step.

#include <functional>
#include <string>

#include "shell/invocation.hpp"

namespace shell {

// Answers whether the handler took charge of the call; on false the shell answers it.
using InvokeHandler = std::function<bool(Invocation)>;
using PluginSetup = std::function<Status(const AppHandle&)>;

struct Plugin {
  std::string id;
  InvokeHandler invoke_handler;
  PluginSetup setup;
};

}  // namespace shell
