#pragma once

#include <cstdio>
#include <string>

namespace app_func {

// One whole line to standard output, flushed, so lines of concurrent calls do
// not interleave and a reading process sees it at once.
inline void print_line(std::string line) {
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace app_func
