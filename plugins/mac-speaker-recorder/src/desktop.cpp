/*
 * Adapts the output-audio capturer to the shared capture back-end interface and implements the
 * plug-in's recording commands on the shared capture state. output_audio_backend hands the shared
 * code a factory that builds one back end per pair of audio and status channels. desktop::init
 * makes the plug-in state and lets CaptureState::build connect the app, the seams and the state's
 * capturer. start_record and stop_record take the capturer's lock before using the back end.
 * change_mode either stores a plain mode or, for "ASR", opens a recognition session.
 */
#include "desktop.hpp"

#include <string>

#include "base/print_line.hpp"
#include "modules/output_audio_capturer.hpp"

namespace mac_speaker_recorder {

namespace {

class OutputAudioBackend : public capture_common::CaptureBackend {
 public:
  OutputAudioBackend(std::shared_ptr<platform::AudioChannel> audio_tx,
                     std::shared_ptr<modules::CaptureStatusChannel> status_tx)
      : capturer_(std::move(audio_tx), std::move(status_tx)) {}

  // start_capture's status becomes the task's result through co_return. stop is not a coroutine:
  // the task from stop_capture is handed back as it is.
  shell::Task<base::Status> start() override { co_return capturer_.start_capture(); }
  shell::Task<base::Status> stop() override { return capturer_.stop_capture(); }
  shell::Task<> set_target_rate(std::uint32_t sample_rate) override {
    // Only writes the rate into the capturer's settings; nothing is started or restarted here.
    capturer_.capture_settings().target_sample_rate = sample_rate;
    co_return;
  }

 private:
  modules::OutputAudioCapturer capturer_;
};

}  // namespace

capture_common::BackendFactory<platform::RecordingStatus> output_audio_backend() {
  return [](std::shared_ptr<platform::AudioChannel> audio_tx,
            std::shared_ptr<modules::CaptureStatusChannel> status_tx) {
    return std::make_unique<OutputAudioBackend>(std::move(audio_tx), std::move(status_tx));
  };
}

// Answers with the current mode text, not with the outcome of the start.
shell::Task<base::Result<std::string, Error>> OutputAudioCapturerPlugin::start_record() const {
  base::print_line(stdout, "mac-speaker=====》start_capture -1");
  auto backend = co_await capturer->lock();
  base::print_line(stdout, "mac-speaker=====》start_capture -2");
  // A failed start, or a capture already running, is not reported.
  (void)co_await (*backend)->start();
  auto mode_text = co_await current_mode();
  co_return mode_text;
}

shell::Task<base::Result<void, Error>> OutputAudioCapturerPlugin::stop_record(bool reset) const {
  base::print_line(stdout, "mac-speaker=====》stop_record ---------");
  auto backend = co_await capturer->lock();
  (void)co_await (*backend)->stop();
  // The reset comes after the back end has stopped, also when nothing was recording.
  if (reset) {
    // "VOLUME" is not "ASR", so change_mode only stores it and opens no session; its result is
    // dropped.
    auto change = change_mode("VOLUME");
    (void)co_await std::move(change);
  }
  co_return base::Result<void, Error>{};
}

shell::Task<base::Result<void, Error>> OutputAudioCapturerPlugin::set_audio_control(
    std::optional<capture_common::ASRConfig> asr, capture_common::AudioControlConfig control) const {
  // The callback only prints the rate that CaptureState::set_audio_control passes to it.
  auto store = CaptureState::set_audio_control(capturer, std::move(asr), control, [](std::uint32_t rate) {
    base::print_line(stdout, "target_sample_rate:" + std::to_string(rate));
  });
  auto stored = co_await std::move(store);
  // A failure from the shared state is handed on as a custom Error carrying its text.
  if (!stored) co_return base::fail(Error::custom(std::move(stored).error()));
  co_return base::Result<void, Error>{};
}

shell::Task<base::Result<bool, Error>> OutputAudioCapturerPlugin::change_mode(std::string mode_text) const {
  // Any mode text except "ASR" is stored as given and answered with true; only "ASR" goes on to
  // open a session.
  if (mode_text != "ASR") {
    auto store = store_mode(std::move(mode_text));
    co_await std::move(store);
    co_return true;
  }
  const auto control = session_control(false);
  auto opening = capture_common::open_requested_session(control, true);
  auto opened = co_await std::move(opening);
  // A failed opening becomes a custom Error; otherwise the opener's own bool is the answer.
  if (!opened) co_return base::fail(Error::custom(std::move(opened).error()));
  co_return *opened;
}

namespace desktop {

std::shared_ptr<OutputAudioCapturerPlugin> init(const shell::AppHandle& app, capture_common::CaptureSeams seams) {
  auto state = std::make_shared<OutputAudioCapturerPlugin>();
  // The state is made first so that build can fill in its capturer member in place.
  capture_common::CaptureState::build(*state, app, std::move(seams), state->capturer);
  return state;
}

}  // namespace desktop

}  // namespace mac_speaker_recorder
