#include "shell/json.hpp"

namespace shell {

namespace {

// The deepest nesting of arrays and objects in `text`, counted without
// building anything; brackets inside strings do not count.
std::size_t nesting_depth(std::string_view text) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        if (++depth > deepest) deepest = depth;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return deepest;
}

}  // namespace

base::Result<Json> parse_page_json(std::string_view text) {
  // The parser takes a NUL byte for the end of the text and would never read
  // what follows; no JSON text holds one raw, not even inside a string.
  if (text.find('\0') != std::string_view::npos) return base::fail("not a JSON value");
  if (nesting_depth(text) > max_page_json_depth)
    return base::fail("JSON nested deeper than " + std::to_string(max_page_json_depth) + " levels");
  Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded()) return base::fail("not a JSON value");
  return value;
}

}  // namespace shell
