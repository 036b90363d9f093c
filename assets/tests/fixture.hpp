#pragma once
// The committed fixture build as the tests read it straight from disk, and the
// policy hash source computed independently of the packer.

#include <map>
#include <string>
#include <string_view>

namespace fixture {

std::string read_bytes(const std::string& file);
// Every file below `dir`, keyed by its "/"-rooted path.
std::map<std::string, std::string> files_below(const std::string& dir);
// "'sha256-" + Base64(SHA-256(bytes)) + "'".
std::string csp_hash(std::string_view bytes);

}  // namespace fixture
