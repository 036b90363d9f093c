/*
 * Connects the four HTTP commands to the plug-in's `desktop::HttpState`, fetched from the app's
 * state store. Each command reads its arguments, looks up the state, and either returns the
 * failure text or passes the document, id and responder or scopes to the state. Failures in
 * reading or lookup become rejections on the responder for `fetch_send` and `fetch_read_body`, and
 * failed answers for the other two.
 */
#include "commands/commands.hpp"

#include "desktop/desktop.hpp"

namespace http_plugin::commands {

namespace {

// The request or response id and the plug-in's state, or the failure text.
struct Target {
  // A request id or a response id, depending on the command.
  std::uint32_t rid;
  std::shared_ptr<desktop::HttpState> state;
};

// The state is null until the plug-in's setup step has stored it, and that case is turned into an
// error text.
base::Result<std::shared_ptr<desktop::HttpState>> state_of(const shell::Invocation& invocation) {
  auto state = invocation.app().state<desktop::HttpState>();
  if (!state) return base::fail("the plug-in's setup step has not run");
  return state;
}

base::Result<Target> target_of(const shell::Invocation& invocation) {
  // The id is read before the state is looked up, so a missing or badly typed "rid" is the error
  // that gets reported.
  auto rid = invocation.arg<std::uint32_t>("rid");
  if (!rid) return base::fail(std::move(rid).error());
  auto state = state_of(invocation);
  if (!state) return base::fail(std::move(state).error());
  return Target{*rid, std::move(*state)};
}

}  // namespace

shell::Answer fetch(const shell::Invocation& invocation) {
  auto config = invocation.arg<ClientConfig>("clientConfig");
  if (!config) return base::fail(std::move(config).error());
  auto state = state_of(invocation);
  if (!state) return base::fail(std::move(state).error());
  // The request is checked against the invocation's scopes; the new request id is answered as
  // JSON.
  auto rid = (*state)->fetch(invocation.document(), std::move(*config), invocation.scopes());
  if (!rid) return base::fail(rid.error().message);
  return shell::Json(*rid);
}

void fetch_send(shell::Invocation invocation) {
  auto target = target_of(invocation);
  // The responder is rejected here only on a bad argument or a missing state; otherwise it goes to
  // the state, which answers later.
  if (!target) return invocation.responder().reject(std::move(target).error());
  target->state->send(invocation.document(), target->rid, invocation.responder());
}

void fetch_read_body(shell::Invocation invocation) {
  auto target = target_of(invocation);
  if (!target) return invocation.responder().reject(std::move(target).error());
  target->state->read_body(invocation.document(), target->rid, invocation.responder());
}

shell::Answer fetch_cancel(const shell::Invocation& invocation) {
  auto target = target_of(invocation);
  if (!target) return base::fail(std::move(target).error());
  // A successful cancel answers JSON null.
  if (auto cancelled = target->state->cancel(invocation.document(), target->rid); !cancelled)
    return base::fail(cancelled.error().message);
  return shell::Json(nullptr);
}

}  // namespace http_plugin::commands
