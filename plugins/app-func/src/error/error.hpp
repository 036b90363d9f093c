#pragma once

#include <string>
#include <system_error>
#include <variant>

#include "base/result.hpp"

namespace app_func {

// The plug-in's error; the page receives its display text.
class Error {
 public:
  struct Io {
    std::error_code code;
  };
  struct Custom {
    std::string message;
  };

  Error() : value_(Custom{}) {}
  static Error io(std::error_code code) { return Error(Io{code}); }
  static Error custom(std::string message) { return Error(Custom{std::move(message)}); }

  // "Custom error: MESSAGE", or the I/O error's own text.
  std::string display() const;
  // The variant name with its content in parentheses: Custom("...").
  std::string debug() const;

 private:
  explicit Error(std::variant<Io, Custom> value) : value_(std::move(value)) {}
  std::variant<Io, Custom> value_;
};

template <class T>
using Result = base::Result<T, Error>;

inline base::Unexpected<Error> custom_error(std::string message) { return {Error::custom(std::move(message))}; }

}  // namespace app_func
