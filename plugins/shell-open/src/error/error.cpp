/*
 * Builds the refusal error for an unaccepted target, quoting the target as compact JSON text.
 */
#include "error/error.hpp"

#include "shell/json.hpp"

namespace shell_open {

base::Unexpected<Error> refused_target(const std::string& target) {
  return {Error{"cannot open " + shell::dump_compact(shell::Json(target)) +
                ": only mailto:, tel:, http:// and https:// addresses are opened"}};
}

}  // namespace shell_open
