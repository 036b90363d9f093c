#pragma once
// How a fuzz target reports a broken property: the check and what the input
// made of it go to standard error, then the process aborts, so that libFuzzer
// keeps the input as a crash file and a replay fails.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzz {

[[noreturn]] inline void property_failed(const char* file, int line, const char* check, std::string_view detail) {
  std::fprintf(stderr, "%s:%d: property does not hold: %s\n%.*s\n", file, line, check, static_cast<int>(detail.size()),
               detail.data());
  std::fflush(stderr);
  std::abort();
}

// Text for a report: bytes outside printable ASCII as \xNN.
inline std::string printable(std::string_view bytes) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  return out;
}

}  // namespace fuzz

// DETAIL is evaluated only when CONDITION is false.
#define FUZZ_CHECK(condition, detail)                                                          \
  do {                                                                                         \
    if (!(condition)) ::fuzz::property_failed(__FILE__, __LINE__, #condition, (detail));     \
  } while (false)
