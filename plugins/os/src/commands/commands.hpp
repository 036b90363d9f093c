#pragma once

#include "shell/invocation.hpp"

namespace os_plugin::commands {

// The user's language tag, or null.
shell::Answer locale(const shell::Invocation& invocation);
shell::Answer hostname(const shell::Invocation& invocation);

}  // namespace os_plugin::commands
