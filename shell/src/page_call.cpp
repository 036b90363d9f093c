/*
 * Turns text from a page into a command call. read_page_call parses the JSON first, while
 * read_parsed_page_call takes a value already parsed; both refuse an untrusted stamp, need a
 * string "cmd", and use an empty object when "args" is missing. read_bridge_message splits the
 * bridge framing: a first line of "+" or "-" marks a part, and otherwise a flag digit with an
 * optional count of earlier parts is followed by origin and href lines and then the call text.
 */
#include "shell/page_call.hpp"

#include <charconv>

namespace shell {

namespace {
constexpr const char* untrusted_caller = "commands are accepted only from the top-level page of a trusted origin";
constexpr const char* no_command = "the call names no command";

// `Call` is `const Json` for a call read where it stands, or `Json` for one
// whose arguments may be taken: the arguments of a large call are then never
// copied.
template <class Call>
base::Result<PageCall> read_call(Call& call, PageStamp stamp) {
  // Trust is checked before anything in the call is looked at.
  if (!stamp.trusted) return base::fail(std::string(untrusted_caller));
  auto cmd = call.is_object() ? call.find("cmd") : call.end();
  if (!call.is_object() || cmd == call.end() || !cmd->is_string()) return base::fail(std::string(no_command));
  auto args = call.find("args");
  // With a const Json, std::move yields a const value, so the arguments are copied; with a Json
  // they are moved out.
  Json taken = args == call.end() ? Json::object() : std::move(*args);
  return PageCall{cmd->template get<std::string>(), std::move(taken), std::move(stamp.origin)};
}

}  // namespace

base::Result<PageCall> read_parsed_page_call(const Json& call, PageStamp stamp) {
  return read_call(call, std::move(stamp));
}

base::Result<PageCall> read_page_call(std::string_view text, PageStamp stamp) {
  // Checked before parsing so the text of an untrusted caller is never parsed.
  if (!stamp.trusted) return base::fail(std::string(untrusted_caller));
  auto parsed = parse_page_json(text);
  if (!parsed)
    return base::fail("the call cannot be read (" + parsed.error() +
                      "): its arguments hold text that is not valid JSON, such as a lone surrogate");
  return read_call(*parsed, std::move(stamp));
}

// Every field is a view into text, which must outlive the message.
std::optional<BridgeMessage> read_bridge_message(std::string_view text) {
  auto first_end = text.find('\n');
  if (first_end == std::string_view::npos) return std::nullopt;
  auto first = text.substr(0, first_end);
  text.remove_prefix(first_end + 1);
  BridgeMessage message;
  if (first == "+") {
    message.part = true;
    message.call = text;
    return message;
  }
  if (first == "-") {
    message.next_part = true;
    message.call = text;
    return message;
  }
  // The first digit sets is_top: "1" is a top-level page and "0" is not.
  if (first.empty() || (first[0] != '0' && first[0] != '1')) return std::nullopt;
  message.is_top = first[0] == '1';
  if (first.size() > 1) {
    auto count = first.substr(1);
    // A count must be a space then digits not starting with 0: "1 3" sets parts_before to 3, while
    // "1 03", "1 0" and "1 " are refused. "1" alone leaves it unset.
    if (count.size() < 2 || count[0] != ' ' || count[1] == '0') return std::nullopt;
    count.remove_prefix(1);
    auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), message.parts_before);
    if (error != std::errc{} || end != count.data() + count.size()) return std::nullopt;
  }
  // The origin line and the href line must each end in a newline, or the message is refused.
  for (std::string_view* line : {&message.origin, &message.href}) {
    auto end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    *line = text.substr(0, end);
    text.remove_prefix(end + 1);
  }
  message.call = text;
  return message;
}

}  // namespace shell
