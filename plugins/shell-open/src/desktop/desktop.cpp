#include "desktop/desktop.hpp"

#include <boost/url/parse.hpp>
#include <array>

namespace shell_open::desktop {

namespace {

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

bool matches_open_pattern(std::string_view target) {
  // ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+ holds exactly when a scheme
  // prefix is followed by one word character and one more character that is
  // not a line end: the word run can always stop after its first character.
  // Checked by hand because a backtracking engine recurses once per character.
  static constexpr std::array<std::string_view, 4> prefixes = {"mailto:", "tel:", "http://", "https://"};
  for (auto prefix : prefixes) {
    if (!target.starts_with(prefix)) continue;
    auto rest = target.substr(prefix.size());
    return rest.size() >= 2 && is_word_char(rest[0]) && rest[1] != '\n' && rest[1] != '\r';
  }
  return false;
}

bool is_openable(std::string_view target) {
  if (!matches_open_pattern(target)) return false;
  // The pattern alone lets anything follow the first word ("https://x; rm -rf ~").
  return boost::urls::parse_uri(target).has_value();
}

Result<void> open(Opener& opener, const std::string& target) {
  if (!is_openable(target)) return refused_target(target);
  if (auto started = opener.open(target); !started) return base::fail(Error{std::move(started).error()});
  return {};
}

}  // namespace shell_open::desktop
