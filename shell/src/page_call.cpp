#include "shell/page_call.hpp"

namespace shell {

namespace {
constexpr const char* untrusted_caller = "commands are accepted only from the top-level page of a trusted origin";
constexpr const char* no_command = "the call names no command";
}  // namespace

base::Result<PageCall> read_parsed_page_call(const Json& call, PageStamp stamp) {
  if (!stamp.trusted) return base::fail(std::string(untrusted_caller));
  auto cmd = call.is_object() ? call.find("cmd") : call.end();
  if (!call.is_object() || cmd == call.end() || !cmd->is_string()) return base::fail(std::string(no_command));
  auto args = call.find("args");
  return PageCall{cmd->get<std::string>(), args == call.end() ? Json::object() : *args, std::move(stamp.origin)};
}

base::Result<PageCall> read_page_call(std::string_view text, PageStamp stamp) {
  if (!stamp.trusted) return base::fail(std::string(untrusted_caller));
  auto parsed = parse_page_json(text);
  if (!parsed)
    return base::fail("the call cannot be read (" + parsed.error() +
                      "): its arguments hold text that is not valid JSON, such as a lone surrogate");
  return read_parsed_page_call(*parsed, std::move(stamp));
}

std::optional<BridgeMessage> read_bridge_message(std::string_view text) {
  if (text.size() < 2 || (text[0] != '0' && text[0] != '1') || text[1] != '\n') return std::nullopt;
  BridgeMessage message;
  message.is_top = text[0] == '1';
  text.remove_prefix(2);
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
