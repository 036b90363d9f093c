/*
 * Builds the shell plug-in from the shared capture plug-in template, and the no-argument init
 * supplies the system-audio back end as its seams.
 */
#include "mac_speaker_recorder/plugin.hpp"

#include "capture_common/commands.hpp"
#include "desktop.hpp"

namespace mac_speaker_recorder {

shell::Plugin init() { return init({output_audio_backend()}); }

shell::Plugin init(capture_common::CaptureSeams seams) {
  return capture_common::capture_plugin<OutputAudioCapturerPlugin>(plugin_id, std::move(seams), &desktop::init);
}

}  // namespace mac_speaker_recorder
