#pragma once
// The microphone plug-in's state and behaviour.

#include <memory>
#include <optional>
#include <string>

#include "capture_common/plugin_state.hpp"
#include "error.hpp"
#include "shell/app_handle.hpp"
#include "base/result.hpp"

namespace desktop_micphone_recorder {

struct DesktopMicphoneRecorder : capture_common::CaptureState {
  using Error = desktop_micphone_recorder::Error;

  // The microphone back end (the back-end lock).
  capture_common::SharedBackend recorder;

  shell::Task<base::Result<std::string, Error>> start_record() const;
  shell::Task<base::Result<void, Error>> stop_record(bool reset) const;
  shell::Task<base::Result<void, Error>> set_audio_control(std::optional<capture_common::ASRConfig> asr,
                                                            capture_common::AudioControlConfig control) const;
  // Stores the mode first; "ASR" then opens a session when it can.
  shell::Task<base::Result<bool, Error>> change_mode(std::string mode) const;

  // Prints the received settings with every credential masked.
  static void on_audio_control_received(const std::optional<capture_common::ASRConfig>& asr,
                                        const capture_common::AudioControlConfig& control);
  static shell::Json audio_control_answer() { return true; }
};

// The microphone back end on the system's default input device.
capture_common::BackendFactory<platform::RecordingStatus> micphone_backend();

namespace desktop {
std::shared_ptr<DesktopMicphoneRecorder> init(const shell::AppHandle& app, capture_common::CaptureSeams seams);
}

}  // namespace desktop_micphone_recorder
