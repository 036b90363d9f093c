#pragma once
// The server-sent-events plug-in "sse".

#include "shell/plugin.hpp"

namespace sse {

shell::Plugin init();

}  // namespace sse
