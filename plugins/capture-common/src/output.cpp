#include "capture_common/output.hpp"

#include <cstdio>
#include <string>

namespace capture_common {

namespace {
void print_line(std::FILE* stream, std::string_view line) {
  std::string whole;
  whole.reserve(line.size() + 1);
  whole.append(line);
  whole.push_back('\n');
  // One call per line keeps lines from different threads apart.
  std::fwrite(whole.data(), 1, whole.size(), stream);
  std::fflush(stream);
}
}  // namespace

void print_out(std::string_view line) { print_line(stdout, line); }
void print_err(std::string_view line) { print_line(stderr, line); }

}  // namespace capture_common
