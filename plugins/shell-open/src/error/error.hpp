#pragma once

#include <string>

#include "shell/result.hpp"

namespace shell_open {

// The plug-in's error; the page receives its text.
struct Error {
  std::string message;
  const std::string& display() const { return message; }
};

template <class T>
using Result = shell::Result<T, Error>;

// A target that `open` refuses, named in the text.
shell::Unexpected<Error> refused_target(const std::string& target);

}  // namespace shell_open
