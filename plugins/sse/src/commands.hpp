#pragma once
// Command entry points: read the arguments in order, call desktop, shape the answer.

#include "shell/invocation.hpp"

namespace sse {

shell::Task<shell::Answer> register_listener_command(const shell::Invocation& invocation);
shell::Task<shell::Answer> remove_listener_command(const shell::Invocation& invocation);
shell::Task<shell::Answer> start_sse_command(const shell::Invocation& invocation);
shell::Task<shell::Answer> stop_sse_command(const shell::Invocation& invocation);

}  // namespace sse
