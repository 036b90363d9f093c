#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace base {

// One whole line per write, flushed: lines of concurrent threads never mix, and
// a process reading the stream sees each line at once.
inline void print_line(std::FILE* stream, std::string_view line) {
  std::string whole;
  whole.reserve(line.size() + 1);
  whole.append(line);
  whole.push_back('\n');
  std::fwrite(whole.data(), 1, whole.size(), stream);
  std::fflush(stream);
}

}  // namespace base
