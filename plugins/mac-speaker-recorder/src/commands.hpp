#pragma once

#include "shell/command_table.hpp"

namespace mac_speaker_recorder::commands {

// The six commands of the plug-in.
const shell::CommandTable& table();

}  // namespace mac_speaker_recorder::commands
