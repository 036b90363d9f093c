#pragma once
// A plug-in's commands, each listed once with how it runs:
//   on the dispatch path: answered before the invoke handler returns;
//   as a task: started on the shared runtime, answered when it is done.

#include <initializer_list>
#include <string_view>
#include <variant>
#include <vector>

#include "shell/invocation.hpp"

namespace shell {

using DispatchCommand = Answer (*)(const Invocation&);
using TaskCommand = Task<Answer> (*)(const Invocation&);

struct Command {
  std::string_view name;
  std::variant<DispatchCommand, TaskCommand> run;
};

class CommandTable {
 public:
  CommandTable(std::initializer_list<Command> commands) : commands_(commands) {}

  // The invoke handler of a plug-in: false for a name it does not serve.
  bool dispatch(Invocation invocation) const;

 private:
  std::vector<Command> commands_;
};

}  // namespace shell
