#pragma once
// The "desktop-micphone-recorder" plug-in: the microphone, metered or streamed
// to a recognition session.

#include "capture_common/plugin_state.hpp"
#include "shell/plugin.hpp"

namespace desktop_micphone_recorder {

inline constexpr const char* plugin_id = "desktop-micphone-recorder";

shell::Plugin init();
// The same plug-in on another back end or session opener.
shell::Plugin init(capture_common::CaptureSeams seams);

}  // namespace desktop_micphone_recorder
