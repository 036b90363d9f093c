#pragma once

#include <string>
#include <system_error>

#include "base/result.hpp"

namespace os_plugin {

// The plug-in's error: a failed system call; the page receives its text.
struct Error {
  std::error_code code;
  std::string display() const { return code.message(); }
};

template <class T>
using Result = base::Result<T, Error>;

// The error of the last failed system call (errno).
base::Unexpected<Error> last_os_error();

}  // namespace os_plugin
