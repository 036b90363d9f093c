#pragma once
// Text operations that need the full Unicode character tables.

#include <string>
#include <string_view>

namespace platform::text {

// Upper-cases UTF-8 text by the full Unicode rules: one character may become
// several ("ß" becomes "SS"). Invalid UTF-8 sequences are replaced by U+FFFD first.
std::string to_upper(std::string_view text);

// The text with U+FFFD for every byte that is not part of a valid UTF-8
// sequence, and for every NUL byte.
std::string make_valid_utf8(std::string_view text);

}  // namespace platform::text
