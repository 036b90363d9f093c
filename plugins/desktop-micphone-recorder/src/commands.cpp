/*
 * Hands the shell the command table that capture_common generates for DesktopMicphoneRecorder.
 */
#include "commands.hpp"

#include "capture_common/commands.hpp"
#include "desktop.hpp"

namespace desktop_micphone_recorder::commands {

const shell::CommandTable& table() { return capture_common::command_table<DesktopMicphoneRecorder>(); }

}  // namespace desktop_micphone_recorder::commands
