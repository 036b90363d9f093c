/*
 * Turns shell invocations into calls on a capture plug-in's state. Most commands read their named
 * arguments first, so a malformed argument fails before the state is looked up. Each command then
 * fetches the state that setup registered and turns failures into text answers. The four recording
 * commands are coroutines that await the state's tasks, while the listener commands run straight
 * through. capture_plugin ties the table to a plug-in id and registers the state built by
 * make_state during setup, so every command fails until that setup has run.
 */
#pragma once
// The six command entry points of a capture plug-in: each reads its
// arguments, takes the plug-in's state and shapes the answer. `State` is the
// plug-in's record; its operations give the twins their own behaviour.

#include <optional>
#include <string>

#include "capture_common/plugin_state.hpp"
#include "platform/text.hpp"
#include "shell/command_table.hpp"
#include "shell/invocation.hpp"
#include "shell/plugin.hpp"

namespace capture_common {

// When setup never managed a State, this fails with the State's own custom error text, so every
// command gives the same answer before initialisation.
template <class State>
base::Result<std::shared_ptr<State>> plugin_state(const shell::Invocation& invocation) {
  auto state = invocation.app().state<State>();
  if (!state) return base::fail(State::Error::custom("Plugin is not Initialized").to_string());
  return state;
}

template <class T>
shell::Answer error_answer(const T& error) {
  // Errors from the state's tasks have their own types; only their text goes back to the caller.
  return base::fail(error.to_string());
}

template <class State>
shell::Answer register_listener_command(const shell::Invocation& invocation) {
  // The event name is only checked for presence and is not passed on to the state.
  auto event = invocation.arg<std::string>("event");
  if (!event) return base::fail(std::move(event).error());
  auto handler = invocation.arg<shell::Channel>("handler");
  if (!handler) return base::fail(std::move(handler).error());
  auto state = plugin_state<State>(invocation);
  if (!state) return base::fail(std::move(state).error());
  (*state)->register_listener(std::move(*handler));
  return shell::Json(nullptr);
}

template <class State>
shell::Answer remove_listener_command(const shell::Invocation& invocation) {
  auto event = invocation.arg<std::string>("event");
  if (!event) return base::fail(std::move(event).error());
  auto state = plugin_state<State>(invocation);
  if (!state) return base::fail(std::move(state).error());
  (*state)->remove_listener();
  return shell::Json(nullptr);
}

template <class State>
shell::Task<shell::Answer> start_record_command(const shell::Invocation& invocation) {
  auto state = plugin_state<State>(invocation);
  if (!state) co_return base::fail(std::move(state).error());
  // The listening task must run before the back end sends anything.
  if (auto started = (*state)->start_runtime(); !started) co_return base::fail(std::move(started).error());
  auto mode = co_await (*state)->start_record();
  if (!mode) co_return error_answer(mode.error());
  co_return shell::Json(std::move(*mode));
}

template <class State>
shell::Task<shell::Answer> stop_record_command(const shell::Invocation& invocation) {
  auto is_reset = invocation.arg<std::optional<bool>>("isReset");
  if (!is_reset) co_return base::fail(std::move(is_reset).error());
  auto state = plugin_state<State>(invocation);
  if (!state) co_return base::fail(std::move(state).error());
  // A missing isReset counts as false.
  auto stop = (*state)->stop_record(is_reset->value_or(false));
  auto stopped = co_await std::move(stop);
  if (!stopped) co_return error_answer(stopped.error());
  co_return shell::Json(nullptr);
}

template <class State>
shell::Task<shell::Answer> change_mode_command(const shell::Invocation& invocation) {
  auto mode = invocation.arg<std::string>("mode");
  if (!mode) co_return base::fail(std::move(mode).error());
  auto state = plugin_state<State>(invocation);
  if (!state) co_return base::fail(std::move(state).error());
  // Mode names are upper-cased before the state sees them, so "asr" and "ASR" are the same; the
  // listening task compares against "VOLUME" and "ASR".
  auto change = (*state)->change_mode(platform::text::to_upper(*mode));
  auto changed = co_await std::move(change);
  if (!changed) co_return error_answer(changed.error());
  co_return shell::Json(*changed);
}

template <class State>
shell::Task<shell::Answer> set_audio_control_command(const shell::Invocation& invocation) {
  auto asr_token = invocation.arg<std::optional<ASRConfig>>("asrToken");
  if (!asr_token) co_return base::fail(std::move(asr_token).error());
  auto control = invocation.arg<AudioControlConfig>("audioControlConfig");
  if (!control) co_return base::fail(std::move(control).error());
  // This hook runs before the state lookup, so it sees the arguments even when the plug-in is not
  // initialised.
  State::on_audio_control_received(*asr_token, *control);
  auto state = plugin_state<State>(invocation);
  if (!state) co_return base::fail(std::move(state).error());
  auto store = (*state)->set_audio_control(std::move(*asr_token), *control);
  auto stored = co_await std::move(store);
  if (!stored) co_return error_answer(stored.error());
  // The answer comes from State itself and does not include anything from the stored result.
  co_return State::audio_control_answer();
}

// The six commands: the listener commands on the dispatch path, the four
// recording commands as tasks.
template <class State>
const shell::CommandTable& command_table() {
  // The table is built once per State type on first use, and C++ makes that function-local static
  // initialisation thread-safe.
  static const shell::CommandTable commands{
      {"registerListener", &register_listener_command<State>},
      {"removeListener", &remove_listener_command<State>},
      {"start_record_command", &start_record_command<State>},
      {"stop_record_command", &stop_record_command<State>},
      {"change_mode_command", &change_mode_command<State>},
      {"set_audio_control_command", &set_audio_control_command<State>},
  };
  return commands;
}

// A capture plug-in under `id`: its invoke handler and its setup step, which
// registers the state that `make_state` builds.
template <class State>
shell::Plugin capture_plugin(std::string id, CaptureSeams seams,
                             std::shared_ptr<State> (*make_state)(const shell::AppHandle&, CaptureSeams)) {
  return shell::Plugin{
      std::move(id),
      [](shell::Invocation invocation) { return command_table<State>().dispatch(std::move(invocation)); },
      [seams = std::move(seams), make_state](const shell::AppHandle& app) -> base::Status {
        // Setup builds the state from the app handle and the seams captured when the plug-in was
        // made; the commands later find it through app().state<State>().
        app.manage(make_state(app, seams));
        return {};
      },
  };
}

}  // namespace capture_common
