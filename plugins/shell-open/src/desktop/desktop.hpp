#pragma once

#include <string>
#include <string_view>

#include "error/error.hpp"
#include "shell_open/plugin.hpp"

namespace shell_open::desktop {

// The plug-in's registered state.
struct OpenerState {
  std::shared_ptr<Opener> opener;
};

// True for a target that matches ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+
// (\w being [A-Za-z0-9_], "." any character but a line end), in time and
// stack independent of its length.
bool matches_open_pattern(std::string_view target);

// True for a target that matches the pattern above and is a well-formed URI
// (no blanks or control characters).
bool is_openable(std::string_view target);

// Checks `target` and hands it, unchanged, to `opener`.
Result<void> open(Opener& opener, const std::string& target);

}  // namespace shell_open::desktop
