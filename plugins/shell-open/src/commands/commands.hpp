#pragma once

#include "shell/invocation.hpp"

namespace shell_open::commands {

// "path": the target text; "with": must be absent (no program of choice).
shell::Answer open(const shell::Invocation& invocation);

}  // namespace shell_open::commands
