#pragma once
// Reading a file that a caller names: only a regular file, and only up to a size.

#include <cstdint>
#include <string>

#include "base/result.hpp"

namespace shell::modules {

// The whole content of the regular file at `path`. A FIFO, device, socket or
// directory is refused without waiting on it, and so is a file larger than
// `max_bytes`, before anything is read. Failures name the path's problem
// (e.g. "No such file or directory", "not a regular file").
base::Result<std::string> read_regular_file(const std::string& path, std::uint64_t max_bytes);

}  // namespace shell::modules
