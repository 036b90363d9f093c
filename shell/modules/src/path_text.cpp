/*
 * Pure text operations on POSIX-style paths that never consult the file system. normal_path
 * collapses slashes, "." and ".." parts; joined_path concatenates without normalising; parent_path
 * finds the last folder separator and normalises what precedes it. user_dirs_entry scans a
 * user-dirs.dirs text line by line, trimming each line and unquoting its value, then builds
 * "$HOME/..." values with joined_path.
 */
#include "path_text.hpp"

#include <vector>

namespace shell::modules {

// Counts leading slashes first: exactly two are kept as "//", while one or three and more become
// "/", so "///a" gives "/a".
std::string normal_path(std::string_view path) {
  if (path.empty()) return ".";
  std::size_t leading = 0;
  while (leading < path.size() && path[leading] == '/') ++leading;
  const std::string_view root = leading == 2 ? "//" : leading > 0 ? "/" : "";

  std::vector<std::string_view> parts;
  // Splits on '/' from after the root; empty parts (doubled or trailing slashes) and "." are
  // dropped.
  for (std::size_t start = leading; start < path.size();) {
    auto end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    auto part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part != "..") {
      parts.push_back(part);
    } else if (!parts.empty() && parts.back() != "..") {
      parts.pop_back();
    } else if (root.empty()) {
      parts.push_back(part);  // a relative path may climb above its start; the root has no parent
    }
  }

  std::string result(root);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) result += '/';
    result += parts[i];
  }
  // Everything cancelled, as in "a/..", gives ".".
  return result.empty() ? "." : result;
}

// Adds a separator only between a non-empty base and part: "a" + "b" gives "a/b", "a/" + "b" gives
// "a/b", "" + "b" gives "b".
std::string joined_path(std::string base, std::string_view part) {
  if (part.starts_with('/')) return std::string(part);
  if (!base.empty() && !base.ends_with('/')) base += '/';
  base += part;
  return base;
}

std::optional<std::string> parent_path(std::string_view path) {
  auto end = path.find_last_not_of('/');
  // A path of only slashes has "/" as its parent; an empty one has none.
  if (end == std::string_view::npos) return path.empty() ? std::nullopt : std::optional<std::string>("/");
  auto slash = path.substr(0, end + 1).rfind('/');
  // No slash before the last part means a bare name such as "a" or "a/": no folder part.
  if (slash == std::string_view::npos) return std::nullopt;
  auto parent = path.substr(0, slash);
  // A parent made only of slashes, as in "/a" or "//a", is "/".
  if (parent.find_first_not_of('/') == std::string_view::npos) return "/";
  // "a//b" leaves "a/", which normalises to "a".
  return normal_path(parent);
}

namespace {

// Leading blanks are spaces and tabs; trailing ones also include '\r', so CRLF lines read like LF
// lines. An all-blank line gives an empty view.
std::string_view trimmed(std::string_view text) {
  auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// The text between double quotes, backslash escapes resolved; none unless
// the value is exactly one quoted string.
std::optional<std::string> quoted(std::string_view value) {
  // A backslash takes the next character literally; a backslash as the last character leaves no
  // closing quote, and the value is refused.
  if (value.size() < 2 || value.front() != '"') return std::nullopt;
  std::string text;
  for (std::size_t i = 1; i < value.size(); ++i) {
    char c = value[i];
    if (c == '\\' && i + 1 < value.size()) {
      text += value[++i];
    } else if (c == '"') {
      // The closing quote must be the value's last character: "\"a\" x" is refused.
      if (i + 1 != value.size()) return std::nullopt;
      return text;
    } else {
      text += c;
    }
  }
  return std::nullopt;
}

}  // namespace

// Checks every line, so the last valid assignment wins. The key must be followed by optional
// blanks and '=', so "XDG_MUSIC_DIRS=" does not match "MUSIC". Comment lines fail the prefix test.
// Quoted values that are neither "$HOME/..." nor absolute, like "$HOME" alone or "Music", are
// skipped without resetting an earlier match.
std::optional<std::string> user_dirs_entry(std::string_view text, std::string_view name, std::string_view home) {
  const std::string key = "XDG_" + std::string(name) + "_DIR";
  std::optional<std::string> found;
  for (std::size_t start = 0; start < text.size();) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    auto line = trimmed(text.substr(start, end - start));
    start = end + 1;
    if (!line.starts_with(key)) continue;
    auto rest = trimmed(line.substr(key.size()));
    if (!rest.starts_with('=')) continue;
    auto value = quoted(trimmed(rest.substr(1)));
    if (!value) continue;
    // Skips the six characters of "$HOME/": "$HOME/Music" with home "/h" gives "/h/Music".
    if (value->starts_with("$HOME/"))
      found = joined_path(std::string(home), std::string_view(*value).substr(6));
    else if (value->starts_with('/'))
      found = std::move(*value);
  }
  return found;
}

}  // namespace shell::modules
