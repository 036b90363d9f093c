/*
 * Registers the plug-in with the shell, either on the microphone back end or on given seams,
 * through capture_common's generic capture plug-in builder.
 */
#include "desktop_micphone_recorder/plugin.hpp"

#include "capture_common/commands.hpp"
#include "desktop.hpp"

namespace desktop_micphone_recorder {

shell::Plugin init() { return init({micphone_backend()}); }

shell::Plugin init(capture_common::CaptureSeams seams) {
  return capture_common::capture_plugin<DesktopMicphoneRecorder>(plugin_id, std::move(seams), &desktop::init);
}

}  // namespace desktop_micphone_recorder
