/*
 * Adapts the input_recorder microphone recorder to capture_common's back-end interface and
 * implements the plug-in's start, stop, audio-control and mode commands on
 * DesktopMicphoneRecorder. Start and stop first await the shared back-end lock, so a stop cannot
 * overlap the start it follows, as the recorder requires. Recorder failures come back as Custom
 * errors. change_mode keeps the mode under its own lock, and only a switch to "ASR" opens a
 * recognition session. desktop::init creates the state and hands it, with its recorder field, to
 * CaptureState::build.
 */
#include "desktop.hpp"

#include "base/print_line.hpp"
#include "input_recorder/micphone_recorder.hpp"
#include "shell/debug_text.hpp"

namespace desktop_micphone_recorder {

namespace {

class MicphoneBackend : public capture_common::CaptureBackend {
 public:
  MicphoneBackend(std::shared_ptr<platform::AudioChannel> audio_tx,
                  std::shared_ptr<input_recorder::StatusChannel> status_tx)
      : recorder_(std::move(audio_tx), std::move(status_tx)) {}

  shell::Task<base::Status> start() override { return recorder_.start(); }
  shell::Task<base::Status> stop() override { return recorder_.stop(); }
  shell::Task<> set_target_rate(std::uint32_t sample_rate) override { return recorder_.set_config(sample_rate); }

 private:
  input_recorder::MicphoneRecorder recorder_;
};

}  // namespace

// Returns a factory rather than a back end, so each call with a pair of channels builds its own
// recorder, which starts its own control thread.
capture_common::BackendFactory<platform::RecordingStatus> micphone_backend() {
  return [](std::shared_ptr<platform::AudioChannel> audio_tx, std::shared_ptr<input_recorder::StatusChannel> status_tx) {
    return std::make_unique<MicphoneBackend>(std::move(audio_tx), std::move(status_tx));
  };
}

// The lock guard lives until the coroutine returns, across both the start and the mode lookup. A
// refused start such as "Recording is already in progress" reaches the page as "Custom error:
// Recording is already in progress".
shell::Task<base::Result<std::string, Error>> DesktopMicphoneRecorder::start_record() const {
  auto backend = co_await recorder->lock();
  auto started = co_await (*backend)->start();
  if (!started) co_return base::fail(Error::custom(std::move(started).error()));
  auto mode_text = co_await current_mode();
  co_return mode_text;
}

shell::Task<base::Result<void, Error>> DesktopMicphoneRecorder::stop_record(bool reset) const {
  auto backend = co_await recorder->lock();
  // The reset comes before the stop, whether or not a recording runs.
  if (reset) {
    // The result is dropped. For "VOLUME", change_mode never opens a session: it only stores the
    // mode and answers true.
    auto change = change_mode("VOLUME");
    (void)co_await std::move(change);
  }
  auto stopped = co_await (*backend)->stop();
  if (!stopped) co_return base::fail(Error::custom(std::move(stopped).error()));
  co_return base::Result<void, Error>{};
}

shell::Task<base::Result<void, Error>> DesktopMicphoneRecorder::set_audio_control(
    std::optional<capture_common::ASRConfig> asr, capture_common::AudioControlConfig control) const {
  auto store = CaptureState::set_audio_control(recorder, std::move(asr), control, [](std::uint32_t) {});
  auto stored = co_await std::move(store);
  if (!stored) co_return base::fail(Error::custom(std::move(stored).error()));
  co_return base::Result<void, Error>{};
}

// The block scope releases the mode lock before any session opens. Asking for the mode already set
// answers true at once, so a second "ASR" opens no second session.
shell::Task<base::Result<bool, Error>> DesktopMicphoneRecorder::change_mode(std::string mode_text) const {
  {
    auto current = co_await mode->lock();
    if (*current == mode_text) co_return true;
    *current = mode_text;
  }
  if (mode_text != "ASR") co_return true;
  const auto control = session_control(true);
  auto opening = capture_common::open_requested_session(control, false);
  auto opened = co_await std::move(opening);
  if (!opened) co_return base::fail(Error::custom(std::move(opened).error()));
  co_return *opened;
}

void DesktopMicphoneRecorder::on_audio_control_received(const std::optional<capture_common::ASRConfig>& asr,
                                                        const capture_common::AudioControlConfig& control) {
  base::print_line(stdout, "asr_token" + shell::debug_text(asr) + ", audio_control_config" +
                            shell::debug_text(control));
}

namespace desktop {

std::shared_ptr<DesktopMicphoneRecorder> init(const shell::AppHandle& app, capture_common::CaptureSeams seams) {
  auto state = std::make_shared<DesktopMicphoneRecorder>();
  capture_common::CaptureState::build(*state, app, std::move(seams), state->recorder);
  return state;
}

}  // namespace desktop

}  // namespace desktop_micphone_recorder
