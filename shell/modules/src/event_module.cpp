// "event": page listeners by event name, reached by emit (every listener) and
// emit_to (listeners registered from one window or web view label).

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <algorithm>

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

// The event commands of the whole application run one at a time, in the order
// the calls reached the module, away from the window's thread: an emit writes
// its payload once per listener, and a page may emit hundreds of megabytes.
struct EventTurns {
  explicit EventTurns(const boost::asio::any_io_executor& executor) : strand(boost::asio::make_strand(executor)) {}
  boost::asio::strand<boost::asio::any_io_executor> strand;
};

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

// Sends to every listener of the event that `reaches` admits; a listener whose
// page is gone is dropped. The messages are written outside the shared lock.
template <class Reaches>
Answer deliver(const Invocation& call, const EmitArgs& args, Reaches reaches) {
  auto state = core_state(call);
  std::vector<std::pair<std::uint32_t, Channel>> reached;
  {
    std::lock_guard lock(state->lock);
    for (const auto& l : state->listeners)
      if (l.event == args.event && reaches(l)) reached.emplace_back(l.id, l.handler);
  }
  if (reached.empty()) return Json(nullptr);
  // The keys in the order every JSON text of the system has them.
  const std::string head = "{\"event\":" + dump_compact(Json(args.event)) + ",\"id\":";
  const std::string tail = ",\"payload\":" + dump_compact(args.payload) + "}";
  std::vector<std::uint32_t> gone;
  for (const auto& [id, handler] : reached) {
    std::string message;
    message.reserve(head.size() + 10 + tail.size());
    message += head;
    message += std::to_string(id);
    message += tail;
    if (!handler.send_json_text(std::move(message))) gone.push_back(id);
  }
  if (!gone.empty()) {
    std::lock_guard lock(state->lock);
    std::erase_if(state->listeners,
                  [&](const EventListener& l) { return std::find(gone.begin(), gone.end(), l.id) != gone.end(); });
  }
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

// Takes its turn among the event commands; its arguments are read there too.
template <DispatchCommand command>
void in_turn(Invocation call) {
  auto turns = call.app().state<EventTurns>();
  if (!turns) return call.respond(base::fail(std::string("the event module is not set up")));
  boost::asio::post(turns->strand, [call = std::move(call)] {
    try {
      call.respond(command(call));
    } catch (...) {
      reject_thrown(call.responder(), call.command());
    }
  });
}

const CommandTable table{{"listen", &in_turn<&with_args<&listen>>},
                         {"unlisten", &in_turn<&with_args<&unlisten>>},
                         {"emit", &in_turn<&with_args<&emit>>},
                         {"emit_to", &in_turn<&with_args<&emit_to>>}};

}  // namespace

Plugin event_module() {
  return {"event", [](Invocation call) { return table.dispatch(std::move(call)); },
          [](const AppHandle& app) -> base::Status {
            if (!app.manage(std::make_shared<EventTurns>(app.runtime().executor())))
              return base::fail("the event module is set up twice");
            return {};
          }};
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
