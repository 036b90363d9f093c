// "event": page listeners by event name, reached by emit (every listener) and
// emit_to (listeners registered from one window or web view label).

#include "core_state.hpp"
#include "module_args.hpp"
#include "shell/command_args.hpp"
#include "shell/command_table.hpp"

namespace shell::modules {

base::Status event_name_rule(const std::string& name) {
  if (!valid_label(name)) return base::fail("invalid event name `" + name + "`: use letters, digits, `-`, `/`, `:` and `_`");
  return {};
}

namespace {

Answer listen(const Invocation& call, const ListenArgs& args) {
  auto state = core_state(call);
  state->track(call.document());
  std::lock_guard lock(state->lock);
  if (!state->alive(call.document())) return base::fail(std::string("the page that called has gone"));
  auto id = state->next_listener++;
  state->listeners.push_back({id, args.event, call.origin().window_label, call.origin().webview_label,
                              args.target.label, args.handler, call.document()});
  return Json(id);
}

Answer unlisten(const Invocation& call, const UnlistenArgs& args) {
  auto state = core_state(call);
  std::lock_guard lock(state->lock);
  std::erase_if(state->listeners,
                [&](const EventListener& l) { return l.id == args.event_id && l.event == args.event; });
  return Json(nullptr);
}

// Sends to every listener of the event that `reaches` admits; a listener whose page is gone is dropped.
template <class Reaches>
Answer deliver(const Invocation& call, const EmitArgs& args, Reaches reaches) {
  auto state = core_state(call);
  std::lock_guard lock(state->lock);
  std::erase_if(state->listeners, [&](const EventListener& l) {
    if (l.event != args.event || !reaches(l)) return false;
    Json message = {{"event", args.event}, {"id", l.id}, {"payload", args.payload}};
    return !l.handler.send(message);
  });
  return Json(nullptr);
}

Answer emit(const Invocation& call, const EmitArgs& args) {
  return deliver(call, args, [](const EventListener&) { return true; });
}

Answer emit_to(const Invocation& call, const EmitToArgs& args) {
  const auto& target = args.target.label;
  return deliver(call, args, [&](const EventListener& l) {
    if (!target) return true;
    if (l.target_label) return *l.target_label == *target;
    return l.window_label == *target || l.webview_label == *target;
  });
}

const CommandTable table{{"listen", &with_args<&listen>},
                         {"unlisten", &with_args<&unlisten>},
                         {"emit", &with_args<&emit>},
                         {"emit_to", &with_args<&emit_to>}};

}  // namespace

Plugin event_module() {
  return {"event", [](Invocation call) { return table.dispatch(std::move(call)); }, nullptr};
}

}  // namespace shell::modules

namespace shell {

base::Result<modules::EventTarget> JsonReader<modules::EventTarget>::read(const Json& value, ReadContext) {
  using Target = modules::EventTarget;
  if (value.is_null()) return Target{};
  if (value.is_string()) return Target{value.get<std::string>()};
  if (value.is_object()) {
    auto kind = value.find("kind");
    if (kind != value.end() && kind->is_string() && *kind == "Any") return Target{};
    auto label = value.find("label");
    if (label != value.end() && label->is_string()) return Target{label->get<std::string>()};
    if (kind != value.end() && kind->is_string()) return Target{};
  }
  return base::fail(std::string("expected a label or an object with `kind` and `label`"));
}

}  // namespace shell
