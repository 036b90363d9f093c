#include "desktop/desktop.hpp"

#include <boost/url/parse.hpp>
#include <regex>

namespace shell_open::desktop {

bool is_openable(std::string_view target) {
  static const std::regex allowed(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
  if (!std::regex_search(target.begin(), target.end(), allowed)) return false;
  // The pattern alone lets anything follow the first word ("https://x; rm -rf ~").
  return boost::urls::parse_uri(target).has_value();
}

Result<void> open(Opener& opener, const std::string& target) {
  if (!is_openable(target)) return refused_target(target);
  if (auto started = opener.open(target); !started) return base::fail(Error{std::move(started).error()});
  return {};
}

}  // namespace shell_open::desktop
