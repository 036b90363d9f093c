#pragma once
// The state record both capture plug-ins build on, and the operations whose
// steps the twins share. A plug-in derives its record from CaptureState and
// names its back end; the twins' differences stay in the plug-ins.

#include <memory>
#include <optional>
#include <string>

#include "capture_common/asr_session.hpp"
#include "capture_common/backend.hpp"
#include "capture_common/fields.hpp"
#include "base/print_line.hpp"
#include "platform/sample_channel.hpp"
#include "shell/app_handle.hpp"
#include "shell/debug_text.hpp"
#include "base/result.hpp"

namespace capture_common {

using Traits = AsrTraits<platform::RecordingStatus>;
using ASRConfig = audio_manager::asr::ASRConfig;
using AudioControlConfig = audio_manager::asr::AudioControlConfig;
using SharedBackend = std::shared_ptr<shell::AsyncLocked<std::unique_ptr<CaptureBackend>>>;

// How a plug-in is made: its back end and its session opener.
struct CaptureSeams {
  BackendFactory<platform::RecordingStatus> backend;
  AsrOpener opener = ws_client_opener();
};

inline constexpr const char* missing_resolve_audio_block = "Invalid audio_control_config: resolve_audio_block is None";

struct CaptureState : CaptureFields<Traits> {
  shell::AppHandle app_handle;
  AsrOpener opener;

  CaptureState() = default;
  CaptureState(const CaptureState&) = delete;
  CaptureState& operator=(const CaptureState&) = delete;
  // Runs after the plug-in's back end is gone and before the private runtime is.
  ~CaptureState() { stop_listening<Traits>(*this); }

  // Builds the fields, makes the back end with the two channels and starts
  // the listening task on the private runtime. `backend` receives the back end.
  // The runtime's threads (one per processor) start with the first recording
  // or session (start_runtime), so a program that never records has none; the
  // listening task waits in its queue until then, and nothing reaches its
  // channels before a recording starts.
  static void build(CaptureState& state, const shell::AppHandle& app, CaptureSeams seams, SharedBackend& backend) {
    auto runtime = std::make_shared<shell::Runtime>(0, shell::Runtime::Start::on_first_use);
    auto channels = make_capture_channels<Traits>(*runtime);
    backend = std::make_shared<shell::AsyncLocked<std::unique_ptr<CaptureBackend>>>(
        seams.backend(channels.audio, channels.status));
    static_cast<CaptureFields<Traits>&>(state) = make_capture_fields<Traits>(std::move(channels), std::move(runtime));
    state.app_handle = app;
    state.opener = std::move(seams.opener);
    start_listening<Traits>(state);
  }

  // Starts the private runtime's threads if they have not started yet.
  base::Status start_runtime() const { return runtime->start(); }

  void register_listener(shell::Channel channel) const { capture_common::register_listener(*listener, std::move(channel)); }
  void remove_listener() const { capture_common::remove_listener(*listener); }

  SessionControl<Traits::Client, Traits::Config> session_control(bool report_started) const {
    return CaptureFields<Traits>::session_control(opener, report_started);
  }

  // Validates and stores the settings and the configuration; hands a given
  // target rate to the back end. `on_rate` runs before the back end is locked.
  template <class OnRate>
  shell::Task<base::Result<void>> set_audio_control(const SharedBackend& backend, std::optional<ASRConfig> asr,
                                                     AudioControlConfig control, OnRate on_rate) const {
    if (!control.resolve_audio_block) {
      base::print_line(stdout, std::string(missing_resolve_audio_block) + shell::debug_text(control));
      co_return base::fail(missing_resolve_audio_block);
    }
    const auto rate = control.target_sample_rate;
    {
      auto stored = co_await audio_control_config->lock();
      *stored = control;
    }
    if (asr) {
      auto stored = co_await asr_config->lock();
      stored->reset();
      stored->emplace(std::move(*asr));
    }
    if (rate) {
      on_rate(*rate);
      auto locked = co_await backend->lock();
      co_await (*locked)->set_target_rate(*rate);
    }
    co_return base::Result<void>{};
  }

  shell::Task<std::string> current_mode() const {
    auto current = co_await mode->lock();
    std::string copy = *current;
    co_return copy;
  }
  shell::Task<> store_mode(std::string text) const {
    auto current = co_await mode->lock();
    *current = std::move(text);
  }
};

}  // namespace capture_common
