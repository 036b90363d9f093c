// The shell's reader of a page call. A text reads as a value exactly when it
// is one valid JSON text nested no deeper than the page limit, and then as
// that value; a valid text nested deeper is refused as too deep, any other
// text as no JSON value. What reads writes out again as the same value.
//
// The whole call, as both entries read it: from an untrusted frame nothing is
// read; from a trusted one a call reads exactly when the text reads as an
// object whose "cmd" is a string, and then carries that name, its "args" (an
// empty object when absent) and the stamp's labels and address unchanged.
//
// The window's bridge message: see check_bridge_message.
//
// Input: the text of one call.
#include <algorithm>
#include <string>

#include "fuzz_check.hpp"
#include "json_reference.hpp"
#include "shell/json.hpp"
#include "shell/page_call.hpp"

namespace {

void check_call(std::string_view text, const base::Result<shell::Json>& value) {
  const shell::CallOrigin origin{"win-1", "view-1", "quillora://localhost/index.html?q=[1]"};
  const auto untrusted = shell::read_page_call(text, {false, origin});
  FUZZ_CHECK(!untrusted && untrusted.error() == "commands are accepted only from the top-level page of a trusted origin",
             fuzz::printable(text));

  const auto call = shell::read_page_call(text, {true, origin});
  const auto shown = [&] { return fuzz::printable(text) + " -> " + (call ? call->name : call.error()); };
  if (!value) {
    FUZZ_CHECK(!call && call.error().starts_with("the call cannot be read (" + value.error() + ")"), shown());
    return;
  }
  const auto cmd = value->is_object() ? value->find("cmd") : value->end();
  if (!value->is_object() || cmd == value->end() || !cmd->is_string()) {
    FUZZ_CHECK(!call && call.error() == "the call names no command", shown());
    return;
  }
  FUZZ_CHECK(call, shown());
  FUZZ_CHECK(call->name == cmd->get<std::string>(), shown());
  const auto args = value->find("args");
  FUZZ_CHECK(call->args == (args == value->end() ? shell::Json::object() : *args), shown());
  FUZZ_CHECK(call->origin.window_label == origin.window_label && call->origin.webview_label == origin.webview_label &&
                 call->origin.url == origin.url,
             shown());
}

// A count of parts as the bridge writes it: decimal digits without a leading
// zero, within std::size_t.
bool is_count(std::string_view digits) {
  if (digits.empty() || digits[0] == '0' || digits.find_first_not_of("0123456789") != std::string_view::npos)
    return false;
  const std::string_view largest = "18446744073709551615";
  return digits.size() < largest.size() || (digits.size() == largest.size() && digits <= largest);
}

// The bridge world's message reads exactly when its first line is "+" (a part
// of a call), "-" (asks for the next part of an answer), or "0" or "1", alone
// or with a space and a count, followed by two more line breaks; what it
// reads, written out again, is the text.
void check_bridge_message(std::string_view text) {
  const auto message = shell::read_bridge_message(text);
  const auto first_end = text.find('\n');
  const auto first = text.substr(0, first_end);
  const bool part = first_end != std::string_view::npos && first == "+";
  const bool next_part = first_end != std::string_view::npos && first == "-";
  const bool shaped =
      part || next_part ||
      (first_end != std::string_view::npos && !first.empty() && (first[0] == '0' || first[0] == '1') &&
       (first.size() == 1 || (first[1] == ' ' && is_count(first.substr(2)))) &&
       std::count(text.begin() + static_cast<std::ptrdiff_t>(first_end) + 1, text.end(), '\n') >= 2);
  FUZZ_CHECK(message.has_value() == shaped, fuzz::printable(text));
  if (!message) return;
  FUZZ_CHECK(message->part == part && message->next_part == next_part, fuzz::printable(text));
  if (part || next_part) {
    FUZZ_CHECK(std::string(first) + '\n' + std::string(message->call) == text, fuzz::printable(text));
    FUZZ_CHECK(!message->is_top && message->parts_before == 0 && message->origin.empty() && message->href.empty(),
               fuzz::printable(text));
    return;
  }
  FUZZ_CHECK(message->origin.find('\n') == std::string_view::npos && message->href.find('\n') == std::string_view::npos,
             fuzz::printable(text));
  const std::string count = message->parts_before > 0 ? " " + std::to_string(message->parts_before) : "";
  const std::string whole = std::string(message->is_top ? "1" : "0") + count + '\n' + std::string(message->origin) +
                            '\n' + std::string(message->href) + '\n' + std::string(message->call);
  FUZZ_CHECK(whole == text, fuzz::printable(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto shape = fuzz::json_shape(text);
  const auto value = shell::parse_page_json(text);
  const auto shown = [&] { return fuzz::printable(text) + " -> " + (value ? shell::dump_compact(*value) : value.error()); };
  check_call(text, value);
  check_bridge_message(text);

  if (!shape.valid) {
    // The depth test comes first, so a broken text may be refused either way.
    FUZZ_CHECK(!value, shown());
    FUZZ_CHECK(value.error() == "not a JSON value" || value.error() == "JSON nested deeper than 256 levels", shown());
    if (text.find('\0') != std::string_view::npos) FUZZ_CHECK(value.error() == "not a JSON value", shown());
    return 0;
  }
  if (shape.depth > shell::max_page_json_depth) {
    FUZZ_CHECK(!value && value.error() == "JSON nested deeper than 256 levels", shown());
    return 0;
  }
  FUZZ_CHECK(value, shown());
  FUZZ_CHECK(*value == shell::Json::parse(text), shown());
  FUZZ_CHECK(*value == shell::Json::parse(shell::dump_compact(*value)), shown());
  return 0;
}
