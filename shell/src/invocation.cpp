/*
 * Carries one call: its name, shared arguments, origin, app handle, channel host, responder and
 * scopes, with helpers that find an argument, word argument errors and read a channel argument.
 * AnswerSink passes an answer to the side that is set. A Json answer is turned into compact text
 * when only text is wanted, and text is parsed back into Json when only a value is wanted; with
 * neither side set the answer is dropped.
 */
#include "shell/invocation.hpp"

namespace shell {

// The value side is preferred, and a failed answer reaches the text side still as a failure.
void AnswerSink::operator()(Answer answer) const {
  if (to_value_) return to_value_(std::move(answer));
  if (!to_text_) return;
  if (!answer) return to_text_(base::fail(std::move(answer).error()));
  to_text_(JsonText(dump_compact(*answer)));
}

// The text side is preferred, so text passes on without being parsed.
void AnswerSink::operator()(JsonText text) const {
  if (to_text_) return to_text_(std::move(text));
  if (!to_value_) return;
  auto value = parse_page_json(text.text());
  if (!value) return to_value_(base::fail("the command wrote an answer that is not JSON: " + value.error()));
  to_value_(std::move(*value));
}

// Wraps the arguments in a shared pointer and delegates to the other constructor.
Invocation::Invocation(std::string name, Json args, CallOrigin origin, AppHandle app,
                       std::shared_ptr<ChannelHost> channels, Responder responder, CommandScopes scopes)
    : Invocation(std::move(name), std::make_shared<const Json>(std::move(args)), std::move(origin), std::move(app),
                 std::move(channels), std::move(responder), std::move(scopes)) {}

Invocation::Invocation(std::string name, std::shared_ptr<const Json> args, CallOrigin origin, AppHandle app,
                       std::shared_ptr<ChannelHost> channels, Responder responder, CommandScopes scopes)
    : name_(std::move(name)),
      args_(std::move(args)),
      origin_(std::move(origin)),
      app_(std::move(app)),
      channels_(std::move(channels)),
      responder_(std::move(responder)),
      scopes_(std::move(scopes)) {}

// Everything after the first "|": "plugin:path|join" gives "join"; a name with no "|" is returned
// whole.
std::string_view Invocation::command() const {
  std::string_view name = name_;
  auto bar = name.find('|');
  return bar == std::string_view::npos ? name : name.substr(bar + 1);
}

// Arguments that are not an object, such as an array or null, find nothing, as a missing key does.
const Json* Invocation::find(std::string_view key) const {
  if (!args_->is_object()) return nullptr;
  auto it = args_->find(key);
  return it == args_->end() ? nullptr : &*it;
}

// For key "path" and command "join" this gives "invalid args `path` for command `join`: " followed
// by the reason.
std::string Invocation::arg_error(std::string_view key, const std::string& reason) const {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `";
  text += command();
  text += "`: ";
  text += reason;
  return text;
}

// For example: "invalid args `path` for command `join`: command join missing required key path".
std::string Invocation::missing_error(std::string_view key) const {
  std::string reason = "command ";
  reason += command();
  reason += " missing required key ";
  reason += key;
  return arg_error(key, reason);
}

// The value must be an object with exactly the one channel key and a uint32 id. Without a channel
// host the call gets the same invalid-type error as a wrongly shaped value.
base::Result<Channel> Invocation::read_channel(const Json& value) const {
  constexpr std::string_view expected = "a page channel";
  if (!value.is_object() || value.size() != 1 || !value.contains(channel_argument_key))
    return base::fail(json_error::invalid_type(value, expected));
  auto id = read_json<std::uint32_t>(value[channel_argument_key]);
  if (!id) return base::fail(std::move(id).error());
  if (!channels_) return base::fail(json_error::invalid_type(value, expected));
  return Channel(channels_, *id);
}

}  // namespace shell
