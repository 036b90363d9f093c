#pragma once
// The "mac-speaker-recorder" plug-in: the audio the computer plays, metered or streamed
// to a recognition session.

#include "capture_common/plugin_state.hpp"
#include "shell/plugin.hpp"

namespace mac_speaker_recorder {

inline constexpr const char* plugin_id = "mac-speaker-recorder";

shell::Plugin init();
// The same plug-in on another back end or session opener.
shell::Plugin init(capture_common::CaptureSeams seams);

}  // namespace mac_speaker_recorder
