// "webview": web views by the `label` argument or else the calling web view,
// and windows with one web view that the page opens.

#include "core_state.hpp"
#include "shell/command_table.hpp"

namespace shell::modules {

namespace {

base::Result<std::string> target_webview(const Invocation& call) { return label_arg(call, call.origin().webview_label); }

WindowHost& host(const Invocation& call) { return *core_state(call)->options.windows; }

template <WebviewQuery Q>
Answer query(const Invocation& call) {
  auto label = target_webview(call);
  if (!label) return base::fail(std::move(label).error());
  return host(call).webview_query(*label, Q);
}

template <WebviewAction A>
Answer action(const Invocation& call) {
  auto label = target_webview(call);
  if (!label) return base::fail(std::move(label).error());
  if (auto done = host(call).webview_action(*label, A); !done) return base::fail(std::move(done).error());
  return Json(nullptr);
}

Answer create_webview_window(const Invocation& call) {
  auto options = call.arg<Json>("options");
  if (!options) return base::fail(std::move(options).error());
  auto window = window_config_from_json(*options);
  if (!window) return base::fail("invalid args `options` for command `create_webview_window`: " + window.error());
  if (auto created = host(call).create_webview_window(*window); !created) return base::fail(std::move(created).error());
  return Json(nullptr);
}

Answer get_all_webviews(const Invocation& call) {
  Json list = Json::array();
  for (const auto& view : host(call).webviews())
    list.push_back({{"label", view.webview_label}, {"windowLabel", view.window_label}});
  return list;
}

Answer set_webview_zoom(const Invocation& call) {
  auto label = target_webview(call);
  if (!label) return base::fail(std::move(label).error());
  auto value = call.arg<double>("value");
  if (!value) return base::fail(std::move(value).error());
  if (!(*value > 0)) return base::fail("invalid args `value` for command `set_webview_zoom`: the zoom must be above 0");
  if (auto done = host(call).set_webview_zoom(*label, *value); !done) return base::fail(std::move(done).error());
  return Json(nullptr);
}

const CommandTable table{
    {"create_webview_window", &create_webview_window},
    {"get_all_webviews", &get_all_webviews},
    {"internal_toggle_devtools", &action<WebviewAction::toggle_devtools>},
    {"set_webview_zoom", &set_webview_zoom},
    {"webview_close", &action<WebviewAction::close>},
    {"webview_hide", &action<WebviewAction::hide>},
    {"webview_position", &query<WebviewQuery::position>},
    {"webview_show", &action<WebviewAction::show>},
    {"webview_size", &query<WebviewQuery::size>},
};

}  // namespace

Plugin webview_module() {
  return {"webview", [](Invocation call) { return table.dispatch(std::move(call)); }, nullptr};
}

}  // namespace shell::modules
