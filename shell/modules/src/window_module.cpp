// "window": reads and actions on a window, by the `label` argument or else the
// calling window.

#include "core_state.hpp"
#include "shell/command_table.hpp"

namespace shell::modules {

namespace {

base::Result<std::string> target_window(const Invocation& call) { return label_arg(call, call.origin().window_label); }

WindowHost& host(const Invocation& call) { return *core_state(call)->options.windows; }

template <WindowQuery Q>
Answer query(const Invocation& call) {
  auto label = target_window(call);
  if (!label) return base::fail(std::move(label).error());
  return host(call).window_query(*label, Q);
}

template <WindowAction A>
Answer action(const Invocation& call) {
  auto label = target_window(call);
  if (!label) return base::fail(std::move(label).error());
  if (auto done = host(call).window_action(*label, A); !done) return base::fail(std::move(done).error());
  return Json(nullptr);
}

template <WindowFlag F>
Answer set_flag(const Invocation& call) {
  auto label = target_window(call);
  if (!label) return base::fail(std::move(label).error());
  auto value = call.arg<bool>("value");
  if (!value) return base::fail(std::move(value).error());
  if (auto done = host(call).set_window_flag(*label, F, *value); !done) return base::fail(std::move(done).error());
  return Json(nullptr);
}

Answer get_all_windows(const Invocation& call) { return Json(host(call).window_labels()); }
Answer available_monitors(const Invocation& call) { return host(call).available_monitors(); }
Answer primary_monitor(const Invocation& call) { return host(call).primary_monitor(); }
Answer cursor_position(const Invocation& call) { return host(call).cursor_position(); }

Answer monitor_from_point(const Invocation& call) {
  auto x = call.arg<double>("x");
  if (!x) return base::fail(std::move(x).error());
  auto y = call.arg<double>("y");
  if (!y) return base::fail(std::move(y).error());
  return host(call).monitor_from_point(*x, *y);
}

using Q = WindowQuery;
const CommandTable table{
    {"available_monitors", &available_monitors},
    {"close", &action<WindowAction::close>},
    {"current_monitor", &query<Q::current_monitor>},
    {"cursor_position", &cursor_position},
    {"get_all_windows", &get_all_windows},
    {"hide", &action<WindowAction::hide>},
    {"inner_position", &query<Q::inner_position>},
    {"inner_size", &query<Q::inner_size>},
    {"internal_toggle_maximize", &action<WindowAction::toggle_maximize>},
    {"is_always_on_top", &query<Q::is_always_on_top>},
    {"is_closable", &query<Q::is_closable>},
    {"is_decorated", &query<Q::is_decorated>},
    {"is_enabled", &query<Q::is_enabled>},
    {"is_focused", &query<Q::is_focused>},
    {"is_fullscreen", &query<Q::is_fullscreen>},
    {"is_maximizable", &query<Q::is_maximizable>},
    {"is_maximized", &query<Q::is_maximized>},
    {"is_minimizable", &query<Q::is_minimizable>},
    {"is_minimized", &query<Q::is_minimized>},
    {"is_resizable", &query<Q::is_resizable>},
    {"is_visible", &query<Q::is_visible>},
    {"monitor_from_point", &monitor_from_point},
    {"outer_position", &query<Q::outer_position>},
    {"outer_size", &query<Q::outer_size>},
    {"primary_monitor", &primary_monitor},
    {"scale_factor", &query<Q::scale_factor>},
    {"set_content_protected", &set_flag<WindowFlag::content_protected>},
    {"set_skip_taskbar", &set_flag<WindowFlag::skip_taskbar>},
    {"show", &action<WindowAction::show>},
    {"theme", &query<Q::theme>},
    {"title", &query<Q::title>},
};

}  // namespace

Plugin window_module() {
  return {"window", [](Invocation call) { return table.dispatch(std::move(call)); }, nullptr};
}

}  // namespace shell::modules
