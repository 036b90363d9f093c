/*
 * Turns an Error into text for the page and for debugging, and exposes the error code of an Io
 * error. Each method visits the five-case variant with one lambda per case, combined by
 * Overloaded.
 */
#include "error.hpp"

#include "shell/debug_text.hpp"

namespace mac_speaker_recorder {

namespace {
// Inherits the call operators of every lambda passed in, so std::visit picks the lambda whose
// parameter matches the held case; a case with no lambda fails to compile.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Deduction guide that lets Overloaded{...} be written without naming the lambda types.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;
}  // namespace

std::string Error::to_string() const {
  return std::visit(Overloaded{
                        [](const Io& e) { return e.code.message(); },
                        [](const DisplayNotFound&) { return std::string("Display with ID not found"); },
                        [](const PluginNotInitialized&) { return std::string("Plugin is not Initialized"); },
                        [](const LockError&) { return std::string("Failed to lock plugin"); },
                        [](const Custom& e) { return "Custom error: " + e.message; },
                    },
                    value_);
}

std::string Error::debug_text() const {
  return std::visit(Overloaded{
                        [](const Io& e) { return "Io(" + shell::debug_text(e.code.message()) + ")"; },
                        [](const DisplayNotFound&) { return std::string("DisplayNotFound"); },
                        [](const PluginNotInitialized&) { return std::string("PluginNotInitialized"); },
                        [](const LockError&) { return std::string("LockError"); },
                        [](const Custom& e) { return "Custom(" + shell::debug_text(e.message) + ")"; },
                    },
                    value_);
}

// Only Io carries an error code; every other case gives nullptr.
const std::error_code* Error::source() const {
  const auto* io = std::get_if<Io>(&value_);
  return io ? &io->code : nullptr;
}

}  // namespace mac_speaker_recorder
