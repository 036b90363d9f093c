#pragma once

#include "shell/command_table.hpp"

namespace desktop_micphone_recorder::commands {

// The six commands of the plug-in.
const shell::CommandTable& table();

}  // namespace desktop_micphone_recorder::commands
