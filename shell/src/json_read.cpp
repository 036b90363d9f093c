/*
 * Words the errors met while reading Json arguments. describe names the kind of a value, showing
 * it for booleans, numbers and strings, and the invalid_type, invalid_value, missing_field and
 * unknown_variant helpers build sentences around it. Other helpers word length expectations, and
 * append_debug_quoted writes text quoted with its special characters escaped.
 */
#include "shell/json_read.hpp"

#include "shell/debug_text.hpp"

namespace shell {

namespace json_error {

std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer:
    // Signed and unsigned integers are worded the same way.
    case Json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case Json::value_t::string: return "string " + dump_compact(value);
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    // Any kind not listed above is called "bytes".
    default: return "bytes";
  }
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

std::string invalid_value(const Json& value, std::string_view expected) {
  return "invalid value: " + describe(value) + ", expected " + std::string(expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view field) { return "missing field `" + std::string(field) + "`"; }

// The wording depends on how many variants there are: "no variants", "`a`", "`a` or `b`", or "one
// of `a`, `b`, `c`".
std::string unknown_variant(std::string_view given, std::span<const std::string_view> variants) {
  std::string text = "unknown variant `" + std::string(given) + "`, expected ";
  if (variants.empty()) return text + "no variants";
  if (variants.size() == 1) return text + "`" + std::string(variants[0]) + "`";
  if (variants.size() == 2)
    return text + "`" + std::string(variants[0]) + "` or `" + std::string(variants[1]) + "`";
  text += "one of ";
  for (std::size_t i = 0; i < variants.size(); ++i) {
    if (i) text += ", ";
    text += "`" + std::string(variants[i]) + "`";
  }
  return text;
}

}  // namespace json_error

namespace {
// 1 gives "1 element", and 0 or 3 give "0 elements" or "3 elements".
std::string count_of_elements(std::size_t n) { return std::to_string(n) + (n == 1 ? " element" : " elements"); }
}  // namespace

// With a buffered context the count is named, e.g. "2 elements in sequence"; otherwise only "fewer
// elements in array" is said.
std::string surplus_expectation(std::size_t declared, ReadContext ctx) {
  if (ctx.buffered) return count_of_elements(declared) + " in sequence";
  return "fewer elements in array";
}

namespace detail {
std::string record_length_expectation(std::string_view record, std::size_t fields) {
  return "struct " + std::string(record) + " with " + count_of_elements(fields);
}
}  // namespace detail

void append_debug_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          static constexpr char hex[] = "0123456789abcdef";
          out += "\\u{";
          if (c >= 0x10) out += hex[c >> 4];
          out += hex[c & 0xf];
          out += '}';
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

}  // namespace shell
