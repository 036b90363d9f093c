/*
 * Finds a named command in the table and makes sure each route that takes the call also answers
 * it. A plain command answers at once, a deferred one is given the invocation, and a task command
 * is spawned on the app runtime's executor inside run_task, which turns its result into an answer.
 * Whatever is thrown on any route becomes a rejection through reject_thrown.
 */
#include "shell/command_table.hpp"

#include <algorithm>
#include <exception>

namespace shell {

// Call only from inside a catch handler: it rethrows the exception being handled to sort
// std::exception from the rest.
void reject_thrown(const Responder& responder, std::string_view name) noexcept {
  try {
    try {
      throw;
    } catch (const std::exception& e) {
      responder.reject(e.what());
    } catch (...) {
      // Exceptions not derived from std::exception get "command NAME failed".
      responder.reject("command " + std::string(name) + " failed");
    }
  } catch (...) {
    // Only the answer itself can fail here (out of memory); the call stays unanswered.
  }
}

void respond(const Responder& responder, Answer answer) { responder.respond(std::move(answer)); }
// A text result answers with its text, and an error result rejects with its message.
void respond(const Responder& responder, TextAnswer answer) {
  if (answer) responder.respond(std::move(*answer));
  else responder.reject(std::move(answer).error());
}

namespace {

// The responder is copied before the await so a throw from the task or from respond can still be
// answered.
template <class Result>
Task<> run_task(Invocation invocation, Task<Result> (*run)(const Invocation&)) {
  auto responder = invocation.responder();
  try {
    respond(responder, co_await run(invocation));
  } catch (...) {
    reject_thrown(responder, invocation.command());
  }
}

}  // namespace

bool CommandTable::dispatch(Invocation invocation) const {
  auto name = invocation.command();
  // Compares only the part after "|", and the first matching entry wins; false lets the caller try
  // other handlers.
  auto it = std::find_if(commands_.begin(), commands_.end(), [&](const Command& c) { return c.name == name; });
  if (it == commands_.end()) return false;

  // The dispatch path runs inside the window's callbacks: nothing thrown may leave it.
  auto responder = invocation.responder();
  try {
    if (auto* run = std::get_if<DispatchCommand>(&it->run)) {
      responder.respond((*run)(invocation));
    } else if (auto* deferred = std::get_if<DeferredCommand>(&it->run)) {
      (*deferred)(std::move(invocation));
    } else {
      auto executor = invocation.app().runtime().executor();
      // Read before the invocation is moved into the task.
      auto what = invocation.name();
      if (auto* task = std::get_if<TaskCommand>(&it->run))
        spawn(executor, run_task(std::move(invocation), *task), std::move(what));
      else
        spawn(executor, run_task(std::move(invocation), std::get<TextTaskCommand>(it->run)), std::move(what));
    }
  } catch (...) {
    reject_thrown(responder, it->name);
  }
  // True even after a rejection: the command was found and has been answered.
  return true;
}

}  // namespace shell
