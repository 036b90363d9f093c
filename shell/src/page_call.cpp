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

}  // namespace shell
