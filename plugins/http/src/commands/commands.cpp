#include "commands/commands.hpp"

#include "desktop/desktop.hpp"

namespace http_plugin::commands {

namespace {

std::shared_ptr<desktop::HttpState> state_of(const shell::Invocation& invocation) {
  auto state = invocation.app().state<desktop::HttpState>();
  if (!state) invocation.responder().reject("the plug-in's setup step has not run");
  return state;
}

std::optional<std::uint32_t> rid_of(const shell::Invocation& invocation) {
  auto rid = invocation.arg<std::uint32_t>("rid");
  if (!rid) {
    invocation.responder().reject(std::move(rid).error());
    return std::nullopt;
  }
  return *rid;
}

}  // namespace

void fetch(const shell::Invocation& invocation) {
  auto config = invocation.arg<ClientConfig>("clientConfig");
  if (!config) return invocation.responder().reject(std::move(config).error());
  auto state = state_of(invocation);
  if (!state) return;
  auto rid = state->fetch(std::move(*config), invocation.scopes());
  if (!rid) return invocation.responder().reject(rid.error().message);
  invocation.responder().resolve(*rid);
}

void fetch_send(const shell::Invocation& invocation) {
  auto rid = rid_of(invocation);
  auto state = rid ? state_of(invocation) : nullptr;
  if (state) state->send(*rid, invocation.responder());
}

void fetch_read_body(const shell::Invocation& invocation) {
  auto rid = rid_of(invocation);
  auto state = rid ? state_of(invocation) : nullptr;
  if (state) state->read_body(*rid, invocation.responder());
}

void fetch_cancel(const shell::Invocation& invocation) {
  auto rid = rid_of(invocation);
  auto state = rid ? state_of(invocation) : nullptr;
  if (!state) return;
  if (auto cancelled = state->cancel(*rid); !cancelled) return invocation.responder().reject(cancelled.error().message);
  invocation.responder().resolve(nullptr);
}

}  // namespace http_plugin::commands
