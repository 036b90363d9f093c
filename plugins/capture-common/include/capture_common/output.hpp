#pragma once
// Diagnostic lines on standard output and standard error, each written whole.

#include <string_view>

namespace capture_common {

void print_out(std::string_view line);
void print_err(std::string_view line);

}  // namespace capture_common
