// "window": reads and actions on a window, by the `label` argument or else the
// calling window.

#include "core_state.hpp"
#include "module_args.hpp"
#include "shell/command_args.hpp"
#include "shell/command_table.hpp"

namespace shell::modules {

namespace {

// The `label` argument names the window; without it, the command acts on the window the call came
// from.
std::string target_window(const Invocation& call, const LabelArgs& args) {
  return args.label.value_or(call.origin().window_label);
}

// Every command goes to the WindowHost held in the core state's options.
WindowHost& host(const Invocation& call) { return *core_state(call)->options.windows; }

template <WindowQuery Q>
Answer query(const Invocation& call, const LabelArgs& args) {
  // The host's answer, value or failure, is returned unchanged.
  return host(call).window_query(target_window(call, args), Q);
}

// Failures keep the host's message; success answers JSON null.
template <WindowAction A>
Answer action(const Invocation& call, const LabelArgs& args) {
  if (auto done = host(call).window_action(target_window(call, args), A); !done)
    return base::fail(std::move(done).error());
  return Json(nullptr);
}

template <WindowFlag F>
Answer set_flag(const Invocation& call, const FlagArgs& args) {
  // `args.value` is the flag's new setting for the target window.
  if (auto done = host(call).set_window_flag(target_window(call, args), F, args.value); !done)
    return base::fail(std::move(done).error());
  return Json(nullptr);
}

// Only the labels of the host's windows, as one JSON value.
Answer get_all_windows(const Invocation& call) { return Json(host(call).window_labels()); }
// These answers need no target window and are passed through unchanged.
Answer available_monitors(const Invocation& call) { return host(call).available_monitors(); }
Answer primary_monitor(const Invocation& call) { return host(call).primary_monitor(); }
Answer cursor_position(const Invocation& call) { return host(call).cursor_position(); }

// Asks which monitor holds the point (x, y); the host's answer is returned unchanged.
Answer monitor_from_point(const Invocation& call, const PointArgs& args) {
  return host(call).monitor_from_point(args.x, args.y);
}

using Q = WindowQuery;
// Commands that take no arguments are registered directly; all others go through with_args. The
// names starting "is_" and the geometry names share one query template, differing only in the
// WindowQuery value.
const CommandTable table{
    {"available_monitors", &available_monitors},
    {"close", &with_args<&action<WindowAction::close>>},
    {"current_monitor", &with_args<&query<Q::current_monitor>>},
    {"cursor_position", &cursor_position},
    {"get_all_windows", &get_all_windows},
    {"hide", &with_args<&action<WindowAction::hide>>},
    {"inner_position", &with_args<&query<Q::inner_position>>},
    {"inner_size", &with_args<&query<Q::inner_size>>},
    {"internal_toggle_maximize", &with_args<&action<WindowAction::toggle_maximize>>},
    {"is_always_on_top", &with_args<&query<Q::is_always_on_top>>},
    {"is_closable", &with_args<&query<Q::is_closable>>},
    {"is_decorated", &with_args<&query<Q::is_decorated>>},
    {"is_enabled", &with_args<&query<Q::is_enabled>>},
    {"is_focused", &with_args<&query<Q::is_focused>>},
    {"is_fullscreen", &with_args<&query<Q::is_fullscreen>>},
    {"is_maximizable", &with_args<&query<Q::is_maximizable>>},
    {"is_maximized", &with_args<&query<Q::is_maximized>>},
    {"is_minimizable", &with_args<&query<Q::is_minimizable>>},
    {"is_minimized", &with_args<&query<Q::is_minimized>>},
    {"is_resizable", &with_args<&query<Q::is_resizable>>},
    {"is_visible", &with_args<&query<Q::is_visible>>},
    {"monitor_from_point", &with_args<&monitor_from_point>},
    {"outer_position", &with_args<&query<Q::outer_position>>},
    {"outer_size", &with_args<&query<Q::outer_size>>},
    {"primary_monitor", &primary_monitor},
    {"scale_factor", &with_args<&query<Q::scale_factor>>},
    {"set_content_protected", &with_args<&set_flag<WindowFlag::content_protected>>},
    {"set_skip_taskbar", &with_args<&set_flag<WindowFlag::skip_taskbar>>},
    {"show", &with_args<&action<WindowAction::show>>},
    {"theme", &with_args<&query<Q::theme>>},
    {"title", &with_args<&query<Q::title>>},
};

}  // namespace

// Registers the table under the name "window"; each invocation is handed to its dispatch.
Plugin window_module() {
  return {"window", [](Invocation call) { return table.dispatch(std::move(call)); }, nullptr};
}

}  // namespace shell::modules
