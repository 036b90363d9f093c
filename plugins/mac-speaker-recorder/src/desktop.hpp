#pragma once
// The system-audio plug-in's state and behaviour.

#include <memory>
#include <optional>
#include <string>

#include "capture_common/plugin_state.hpp"
#include "error.hpp"
#include "shell/app_handle.hpp"
#include "base/result.hpp"

namespace mac_speaker_recorder {

struct OutputAudioCapturerPlugin : capture_common::CaptureState {
  using Error = mac_speaker_recorder::Error;

  // The system-audio back end (the back-end lock).
  capture_common::SharedBackend capturer;

  // Back-end failures are not reported: both always succeed.
  shell::Task<base::Result<std::string, Error>> start_record() const;
  shell::Task<base::Result<void, Error>> stop_record(bool reset) const;
  shell::Task<base::Result<void, Error>> set_audio_control(std::optional<capture_common::ASRConfig> asr,
                                                            capture_common::AudioControlConfig control) const;
  // "ASR" is stored only once its session is open.
  shell::Task<base::Result<bool, Error>> change_mode(std::string mode) const;

  static void on_audio_control_received(const std::optional<capture_common::ASRConfig>&,
                                        const capture_common::AudioControlConfig&) {}
  static shell::Json audio_control_answer() { return nullptr; }
};

// The system-audio back end on the default capture system.
capture_common::BackendFactory<platform::RecordingStatus> output_audio_backend();

namespace desktop {
std::shared_ptr<OutputAudioCapturerPlugin> init(const shell::AppHandle& app, capture_common::CaptureSeams seams);
}

}  // namespace mac_speaker_recorder
