#pragma once

#include <string>

#include "base/result.hpp"

namespace shell_open {

// The plug-in's error; the page receives its text.
struct Error {
  std::string message;
  const std::string& display() const { return message; }
};

template <class T>
using Result = base::Result<T, Error>;

// A target that `open` refuses, named in the text.
base::Unexpected<Error> refused_target(const std::string& target);

}  // namespace shell_open
