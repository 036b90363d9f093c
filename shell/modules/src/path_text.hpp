#pragma once
// Path texts as a path library treats them, without touching the file system.

#include <optional>
#include <string>
#include <string_view>

namespace shell::modules {

// The path with doubled slashes, "." parts and trailing slashes removed and
// each ".." taking away the part before it (POSIX normpath): "a/b/.." → "a",
// "/x/y/.." → "/x", "a//b/" → "a/b", "/.." → "/", "" → ".". Two leading
// slashes are kept, as POSIX leaves their meaning to the system.
std::string normal_path(std::string_view path);

// `base` followed by `part`: `part` itself when it is absolute. Not normalised.
std::string joined_path(std::string base, std::string_view part);

// The folder part of `path` (trailing slashes do not count), normalised:
// "/a/b/" → "/a", "a//b" → "a", "/a" → "/", "/" → "/"; none when the path
// has no folder part ("a", "").
std::optional<std::string> parent_path(std::string_view path);

// The value that a user-dirs.dirs text gives to XDG_<name>_DIR (the last
// one), read as the desktop reads it: a double-quoted "$HOME/..." or an
// absolute path with backslash escapes; any other form counts as absent.
std::optional<std::string> user_dirs_entry(std::string_view text, std::string_view name, std::string_view home);

}  // namespace shell::modules
