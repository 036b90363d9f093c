/*
 * The plug-in's commands are the shared capture command table, instantiated for
 * OutputAudioCapturerPlugin.
 */
#include "commands.hpp"

#include "capture_common/commands.hpp"
#include "desktop.hpp"

namespace mac_speaker_recorder::commands {

const shell::CommandTable& table() { return capture_common::command_table<OutputAudioCapturerPlugin>(); }

}  // namespace mac_speaker_recorder::commands
