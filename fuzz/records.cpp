// The record readers of command arguments, with the recognition settings of
// the capture plug-ins' set_audio_control_command and the event-stream
// plug-in's "config". Every text they produce (each argument's error or the
// diagnostic line the microphone plug-in prints) is the same whatever
// credentials the recognition settings carry, and never shows them.
//
// Input: the JSON text of a call's arguments object.
#include <string>
#include <vector>

#include "audio_manager/asr/models.hpp"
#include "audio_manager/asr/ws_client.hpp"
#include "fuzz_check.hpp"
#include "models.hpp"
#include "shell/debug_text.hpp"
#include "shell/invocation.hpp"

namespace {

using audio_manager::asr::ASRConfig;
using audio_manager::asr::AudioControlConfig;
using shell::Json;

constexpr std::string_view planted = "\x01planted credential\x7f";

template <class T>
std::string text_of(const base::Result<T>& read) {
  return read ? shell::debug_text(*read) : "error: " + read.error();
}

// What reading the arguments shows anyone: one text per argument, and the
// diagnostic line when both recognition arguments read.
std::vector<std::string> read_arguments(const Json& args) {
  const shell::Invocation call("plugin:desktop-micphone-recorder|set_audio_control_command", args, {}, {}, nullptr,
                               {});
  const auto asr = call.arg<std::optional<ASRConfig>>("asrToken");
  const auto control = call.arg<AudioControlConfig>("audioControlConfig");
  std::vector<std::string> texts = {text_of(asr), text_of(control), text_of(call.arg<sse::SseConfig>("config"))};
  if (asr && control)
    texts.push_back("asr_token" + shell::debug_text(*asr) + ", audio_control_config" + shell::debug_text(*control));
  return texts;
}

// The element `key` of an object, or `index` of an array; null otherwise.
Json* member(Json& value, const char* key, std::size_t index) {
  if (value.is_object()) {
    auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
  }
  if (value.is_array() && index < value.size()) return &value[index];
  return nullptr;
}

// Every string that stands where a recognition setting holds a credential,
// found by walking the value as the page lays it out (object or array form).
std::vector<Json*> credentials(Json& asr_token) {
  std::vector<Json*> found;
  Json* type = member(asr_token, "type", 0);
  Json* token = member(asr_token, "token", 1);
  if (!type || !type->is_string() || !token) return found;
  const auto add = [&](Json* value) {
    if (value && value->is_string()) found.push_back(value);
  };
  const auto& tag = type->get_ref<const std::string&>();
  if (tag == "tencent") {
    add(member(*token, "secret_id", 1));
    add(member(*token, "secret_key", 2));
  } else if (tag == "baidu") {
    add(member(*token, "appkey", 1));
  } else if (tag == "bytedance") {
    if (Json* app = member(*token, "app", 0)) add(member(*app, "token", 1));
  }
  return found;
}

std::string listed(const std::vector<std::string>& texts) {
  std::string out;
  for (const auto& text : texts) out += "\n  " + fuzz::printable(text);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto args = shell::parse_page_json({reinterpret_cast<const char*>(data), size});
  if (!args) return 0;
  const auto given = read_arguments(*args);
  // Words the page wrote into a field of its own show as they stand.
  const bool page_wrote_them = shell::dump_compact(*args).find("planted credential") != std::string::npos;

  Json* asr_token = args->is_object() && args->contains("asrToken") ? &(*args)["asrToken"] : nullptr;
  if (!asr_token) return 0;
  const auto secrets = credentials(*asr_token);
  if (secrets.empty()) return 0;
  for (Json* secret : secrets) *secret = planted;
  const auto with_planted = read_arguments(*args);

  FUZZ_CHECK(with_planted == given, "given:" + listed(given) + "\nwith planted credentials:" + listed(with_planted));
  if (!page_wrote_them)
    for (const auto& text : with_planted)
      FUZZ_CHECK(text.find("planted credential") == std::string::npos, listed(with_planted));
  return 0;
}
