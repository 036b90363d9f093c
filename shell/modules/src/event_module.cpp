// "event": page listeners by event name, reached by emit (every listener) and
// emit_to (listeners registered from one window or web view label).

#include <algorithm>

#include "core_state.hpp"
#include "shell/command_table.hpp"

namespace shell::modules {

namespace {

bool valid_event_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '/' || c == ':' || c == '_';
  });
}

base::Result<std::string> event_name(const Invocation& call) {
  auto name = call.arg<std::string>("event");
  if (!name) return name;
  if (!valid_event_name(*name))
    return base::fail("invalid event name `" + *name + "`: use letters, digits, `-`, `/`, `:` and `_`");
  return name;
}

// A target is a label, or {"kind": ..., "label": ...}; kind "Any" (or no label) means every listener.
base::Result<std::optional<std::string>> target_label(const Invocation& call) {
  auto target = call.arg<std::optional<Json>>("target");
  if (!target) return base::fail(std::move(target).error());
  if (!*target) return std::optional<std::string>{};
  const Json& value = **target;
  if (value.is_string()) return std::optional<std::string>(value.get<std::string>());
  if (value.is_object()) {
    auto kind = value.find("kind");
    if (kind != value.end() && kind->is_string() && *kind == "Any") return std::optional<std::string>{};
    auto label = value.find("label");
    if (label != value.end() && label->is_string()) return std::optional<std::string>(label->get<std::string>());
    if (kind != value.end() && kind->is_string()) return std::optional<std::string>{};
  }
  return base::fail("invalid args `target` for command `" + std::string(call.command()) +
              "`: expected a label or an object with `kind` and `label`");
}

Answer listen(const Invocation& call) {
  auto name = event_name(call);
  if (!name) return base::fail(std::move(name).error());
  auto target = target_label(call);
  if (!target) return base::fail(std::move(target).error());
  auto handler = call.arg<Channel>("handler");
  if (!handler) return base::fail(std::move(handler).error());
  auto state = core_state(call);
  state->track(call.document());
  std::lock_guard lock(state->lock);
  if (!state->alive(call.document())) return base::fail(std::string("the page that called has gone"));
  auto id = state->next_listener++;
  state->listeners.push_back(
      {id, *name, call.origin().window_label, call.origin().webview_label, *target, *handler, call.document()});
  return Json(id);
}

Answer unlisten(const Invocation& call) {
  auto name = event_name(call);
  if (!name) return base::fail(std::move(name).error());
  auto id = call.arg<std::uint32_t>("eventId");
  if (!id) return base::fail(std::move(id).error());
  auto state = core_state(call);
  std::lock_guard lock(state->lock);
  std::erase_if(state->listeners, [&](const EventListener& l) { return l.id == *id && l.event == *name; });
  return Json(nullptr);
}

// Sends to every listener of the event that `reaches` admits; a listener whose page is gone is dropped.
template <class Reaches>
Answer deliver(const Invocation& call, Reaches reaches) {
  auto name = event_name(call);
  if (!name) return base::fail(std::move(name).error());
  auto payload = call.arg<std::optional<Json>>("payload");
  if (!payload) return base::fail(std::move(payload).error());
  auto state = core_state(call);
  std::lock_guard lock(state->lock);
  std::erase_if(state->listeners, [&](const EventListener& l) {
    if (l.event != *name || !reaches(l)) return false;
    Json message = {{"event", *name}, {"id", l.id}, {"payload", payload->value_or(Json(nullptr))}};
    return !l.handler.send(message);
  });
  return Json(nullptr);
}

Answer emit(const Invocation& call) {
  return deliver(call, [](const EventListener&) { return true; });
}

Answer emit_to(const Invocation& call) {
  auto target = target_label(call);
  if (!target) return base::fail(std::move(target).error());
  return deliver(call, [&](const EventListener& l) {
    if (!*target) return true;
    if (l.target_label) return *l.target_label == **target;
    return l.window_label == **target || l.webview_label == **target;
  });
}

const CommandTable table{{"listen", &listen}, {"unlisten", &unlisten}, {"emit", &emit}, {"emit_to", &emit_to}};

}  // namespace

Plugin event_module() {
  return {"event", [](Invocation call) { return table.dispatch(std::move(call)); }, nullptr};
}

}  // namespace shell::modules
