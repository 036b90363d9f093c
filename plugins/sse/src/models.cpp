/*
 * Serializes events to JSON text. append_json_string quotes a string and escapes quotes, backslash
 * and control characters. It takes the slower byte-by-byte path only when the whole text fails the
 * UTF-8 check. SseEvent::to_json_text builds its object from three such strings and writes null
 * for an absent id.
 */
#include "models.hpp"

#include "event_stream_parser.hpp"

namespace sse {

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

void append_escaped(std::string& out, std::string_view text) {
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += hex_digits[c >> 4];
          out += hex_digits[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
}

// Splits `text` into its well-formed stretches, each ill-formed byte replaced.
void append_replacing_invalid(std::string& out, std::string_view text) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    // The length is guessed from the lead byte; a stray continuation byte (0x80 to 0xBF) is taken
    // as length 2 and then fails the check.
    std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (i + len <= text.size() && is_valid_utf8(text.substr(i, len)) && (c < 0x80 || c >= 0xC2)) {
      i += len;
      continue;
    }
    append_escaped(out, text.substr(start, i - start));
    out += "\xEF\xBF\xBD";
    // Only the one bad byte is dropped, so the bytes after it are tried again as fresh starts;
    // "a\xFFb" gives "a", U+FFFD, "b".
    start = ++i;
  }
  append_escaped(out, text.substr(start));
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  if (is_valid_utf8(text))
    append_escaped(out, text);
  else
    append_replacing_invalid(out, text);
  out += '"';
}

std::string SseEvent::to_json_text() const {
  std::string out;
  out.reserve(32 + event.size() + data.size() + (id ? id->size() : 4));
  out += "{\"event\":";
  append_json_string(out, event);
  out += ",\"data\":";
  append_json_string(out, data);
  out += ",\"id\":";
  if (id)
    append_json_string(out, *id);
  else
    out += "null";
  out += '}';
  return out;
}

}  // namespace sse
