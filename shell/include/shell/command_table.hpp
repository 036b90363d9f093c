#pragma once
// A plug-in's commands, each listed once with how it runs:
//   on the dispatch path: answered before the invoke handler returns;
//   as a task: started on the shared runtime, answered when it is done, with
//   a Json value or with a JSON text it wrote itself;
//   deferred: handed the call on the dispatch path and answered later, from
//   any thread, through the call's responder (a thread, a callback or a
//   queue of the plug-in's own holds it until then).
// A command that throws is answered with the exception's text, whichever
// way it runs; an answer given before the throw stands.

#include <initializer_list>
#include <string_view>
#include <variant>
#include <vector>

#include "shell/invocation.hpp"

namespace shell {

using DispatchCommand = Answer (*)(const Invocation&);
using TaskCommand = Task<Answer> (*)(const Invocation&);
using TextTaskCommand = Task<TextAnswer> (*)(const Invocation&);
// Takes the call over; answers it exactly once through its responder, now
// or later. The responder may be copied to wherever the answer comes from.
using DeferredCommand = void (*)(Invocation);

struct Command {
  std::string_view name;
  std::variant<DispatchCommand, TaskCommand, TextTaskCommand, DeferredCommand> run;
};

// Answers `responder` with a command's result, as the table answers its own
// commands; for a command that answers from work of its own.
void respond(const Responder& responder, Answer answer);
void respond(const Responder& responder, TextAnswer answer);
// Answers `responder` with the exception in flight, as the table answers a
// command that throws; call it inside a catch.
void reject_thrown(const Responder& responder, std::string_view name) noexcept;

class CommandTable {
 public:
  CommandTable(std::initializer_list<Command> commands) : commands_(commands) {}

  // The invoke handler of a plug-in: false for a name it does not serve.
  bool dispatch(Invocation invocation) const;

 private:
  std::vector<Command> commands_;
};

}  // namespace shell
