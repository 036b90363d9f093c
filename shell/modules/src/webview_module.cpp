// "webview": web views by the `label` argument or else the calling web view,
// and windows with one web view that the page opens.

#include "core_state.hpp"
#include "module_args.hpp"
#include "shell/command_args.hpp"
#include "shell/command_table.hpp"

namespace shell::modules {

namespace {

std::string target_webview(const Invocation& call, const LabelArgs& args) {
  return args.label.value_or(call.origin().webview_label);
}

WindowHost& host(const Invocation& call) { return *core_state(call)->options.windows; }

template <WebviewQuery Q>
Answer query(const Invocation& call, const LabelArgs& args) {
  return host(call).webview_query(target_webview(call, args), Q);
}

template <WebviewAction A>
Answer action(const Invocation& call, const LabelArgs& args) {
  if (auto done = host(call).webview_action(target_webview(call, args), A); !done)
    return base::fail(std::move(done).error());
  return Json(nullptr);
}

Answer create_webview_window(const Invocation& call, const CreateWindowArgs& args) {
  if (auto created = host(call).create_webview_window(args.options); !created)
    return base::fail(std::move(created).error());
  return Json(nullptr);
}

Answer get_all_webviews(const Invocation& call) {
  Json list = Json::array();
  for (const auto& view : host(call).webviews())
    list.push_back({{"label", view.webview_label}, {"windowLabel", view.window_label}});
  return list;
}

// About the range browsers offer: beyond it a page is laid out ever wider or
// narrower, down to a page no pixel wide.
constexpr double min_zoom = 0.25;
constexpr double max_zoom = 5;

Answer set_webview_zoom(const Invocation& call, const ZoomArgs& args) {
  if (!(args.value >= min_zoom && args.value <= max_zoom))
    return base::fail("invalid args `value` for command `set_webview_zoom`: the zoom must be from 0.25 to 5");
  if (auto done = host(call).set_webview_zoom(target_webview(call, args), args.value); !done)
    return base::fail(std::move(done).error());
  return Json(nullptr);
}

const CommandTable table{
    {"create_webview_window", &with_args<&create_webview_window>},
    {"get_all_webviews", &get_all_webviews},
    {"internal_toggle_devtools", &with_args<&action<WebviewAction::toggle_devtools>>},
    {"set_webview_zoom", &with_args<&set_webview_zoom>},
    {"webview_close", &with_args<&action<WebviewAction::close>>},
    {"webview_hide", &with_args<&action<WebviewAction::hide>>},
    {"webview_position", &with_args<&query<WebviewQuery::position>>},
    {"webview_show", &with_args<&action<WebviewAction::show>>},
    {"webview_size", &with_args<&query<WebviewQuery::size>>},
};

}  // namespace

Plugin webview_module() {
  return {"webview", [](Invocation call) { return table.dispatch(std::move(call)); }, nullptr};
}

}  // namespace shell::modules
