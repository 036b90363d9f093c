#pragma once
// The failure value of every command of the microphone plug-in.

#include <string>
#include <system_error>
#include <variant>

namespace desktop_micphone_recorder {

class Error {
 public:
  struct Io {
    std::error_code code;
  };
  struct Custom {
    std::string message;
  };

  Error() = default;
  static Error io(std::error_code code) { return Error(Io{code}); }
  static Error custom(std::string message) { return Error(Custom{std::move(message)}); }

  // What the page receives: the I/O error's own text, or "Custom error: " and the message.
  std::string to_string() const;
  // The wrapped I/O error for Io, nothing for every other variant.
  const std::error_code* source() const;
  const std::variant<Io, Custom>& value() const { return value_; }

 private:
  explicit Error(std::variant<Io, Custom> value) : value_(std::move(value)) {}
  std::variant<Io, Custom> value_;
};

}  // namespace desktop_micphone_recorder
