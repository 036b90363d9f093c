#pragma once
// The plug-in's invoke handler and setup step.

#include "shell/plugin.hpp"

namespace sse {

bool invoke_handler(shell::Invocation invocation);
base::Status setup(const shell::AppHandle& app);

}  // namespace sse
