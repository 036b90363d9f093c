/*
 * Renders an Error as text: display gives an I/O code's system message or "Custom error: " and the
 * message, while debug names the variant and quotes its content through shell::debug_text.
 */
#include "error/error.hpp"

#include "shell/debug_text.hpp"

namespace app_func {

std::string Error::display() const {
  if (const auto* io = std::get_if<Io>(&value_)) return io->code.message();
  return "Custom error: " + std::get<Custom>(value_).message;
}

std::string Error::debug() const {
  if (const auto* io = std::get_if<Io>(&value_)) {
    return "Io(Os { code: " + std::to_string(io->code.value()) + ", message: " + shell::debug_text(io->code.message()) +
           " })";
  }
  return "Custom(" + shell::debug_text(std::get<Custom>(value_).message) + ")";
}

}  // namespace app_func
