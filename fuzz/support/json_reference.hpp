#pragma once
// A second opinion on a JSON text: whether it is one valid JSON text and how
// deep its arrays and objects nest, read with the parser's event interface
// (no value is built, so any depth is safe). A raw NUL byte makes a text
// invalid wherever it stands.

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "shell/json.hpp"

namespace fuzz {

struct JsonShape {
  bool valid = false;
  std::size_t depth = 0;  // the deepest nesting of arrays and objects
};

inline JsonShape json_shape(std::string_view text) {
  struct Sax final : nlohmann::json_sax<shell::Json> {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool open() {
      deepest = std::max(deepest, ++depth);
      return true;
    }
    bool close() {
      --depth;
      return true;
    }
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return open(); }
    bool key(string_t&) override { return true; }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
  } sax;
  JsonShape shape;
  if (text.find('\0') != std::string_view::npos) return shape;
  shape.valid = shell::Json::sax_parse(text, &sax);
  shape.depth = sax.deepest;
  return shape;
}

}  // namespace fuzz
