#include "html_scripts.hpp"

#include <algorithm>
#include <cctype>

namespace asset_pack {

namespace {

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

bool ends_tag_name(char c) { return c == '>' || c == '/' || std::isspace(static_cast<unsigned char>(c)); }

// The position just after the '>' that closes the start tag beginning at `from`;
// '>' inside a quoted attribute value does not close it.
std::size_t end_of_start_tag(std::string_view html, std::size_t from) {
  char quote = 0;
  for (std::size_t i = from; i < html.size(); ++i) {
    char c = html[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
  return html.size();
}

}  // namespace

std::vector<std::string> script_texts(std::string_view html) {
  const std::string lower = ascii_lower(html);
  std::vector<std::string> texts;
  std::size_t at = 0;
  while (at < lower.size()) {
    std::size_t open = lower.find("<script", at);
    std::size_t comment = lower.find("<!--", at);
    if (open == std::string::npos) break;
    if (comment < open) {
      std::size_t close = lower.find("-->", comment + 4);
      at = close == std::string::npos ? lower.size() : close + 3;
      continue;
    }
    std::size_t name_end = open + 7;
    if (name_end < lower.size() && !ends_tag_name(lower[name_end])) {
      at = name_end;  // another element, e.g. <scripts>
      continue;
    }
    std::size_t body = end_of_start_tag(lower, name_end);
    // A script's text runs to the first end tag; nothing inside it is markup.
    std::size_t end = lower.find("</script", body);
    if (end == std::string::npos) end = lower.size();
    texts.emplace_back(html.substr(body, end - body));
    at = end;
  }
  return texts;
}

}  // namespace asset_pack
