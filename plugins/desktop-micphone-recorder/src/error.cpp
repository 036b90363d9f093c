/*
 * Turns the plug-in's Error into the text the page gets, and exposes the wrapped std::error_code
 * for the Io variant.
 */
#include "error.hpp"

namespace desktop_micphone_recorder {

std::string Error::to_string() const {
  if (const auto* io = std::get_if<Io>(&value_)) return io->code.message();
  return "Custom error: " + std::get<Custom>(value_).message;
}

const std::error_code* Error::source() const {
  const auto* io = std::get_if<Io>(&value_);
  return io ? &io->code : nullptr;
}

}  // namespace desktop_micphone_recorder
