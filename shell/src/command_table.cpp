#include "shell/command_table.hpp"

#include <algorithm>

namespace shell {

bool CommandTable::dispatch(Invocation invocation) const {
  auto name = invocation.command();
  auto it = std::find_if(commands_.begin(), commands_.end(), [&](const Command& c) { return c.name == name; });
  if (it == commands_.end()) return false;

  if (auto* run = std::get_if<DispatchCommand>(&it->run)) {
    invocation.respond((*run)(invocation));
    return true;
  }
  auto task = std::get<TaskCommand>(it->run);
  auto executor = invocation.app().runtime().executor();
  auto what = invocation.name();
  spawn(
      executor,
      [](Invocation inv, TaskCommand run) -> Task<> {
        auto responder = inv.responder();
        try {
          responder.respond(co_await run(inv));
        } catch (const std::exception& e) {
          responder.reject(e.what());
        }
      }(std::move(invocation), task),
      std::move(what));
  return true;
}

}  // namespace shell
