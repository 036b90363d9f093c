/*
 * Delivers JSON messages to the page through one registered channel, guarded by the slot's mutex,
 * so sends from different threads go out one at a time and never race a register or remove.
 */
#include "capture_common/listener.hpp"

#include <exception>
#include <string>

#include "base/print_line.hpp"
#include "shell/debug_text.hpp"

namespace capture_common {

// A payload that fails to serialize is printed and answers true, so the caller keeps the channel;
// only a refused send answers false.
bool trigger_channel(const shell::Channel& channel, shell::Json payload, std::string_view type) {
  std::string text;
  try {
    shell::Json message = shell::Json::object();
    message["data"] = std::move(payload);
    message["type"] = std::string(type);
    text = shell::dump_compact(message);
  } catch (const std::exception& e) {
    base::print_line(stderr, std::string("序列化数据失败: ") + shell::debug_text(std::string(e.what())));
    return true;
  }
  auto sent = channel.send_json_text(std::move(text));
  if (!sent) base::print_line(stderr, std::string("发送数据失败: ") + shell::debug_text(sent.error()));
  return static_cast<bool>(sent);
}

void send_message(ListenerSlot& listener, shell::Json payload, std::string_view type) {
  std::lock_guard lock(listener.lock);
  // The lock is held across the send itself; after a refusal the slot is empty and later messages
  // are dropped until register_listener is called again.
  if (listener.channel && !trigger_channel(*listener.channel, std::move(payload), type)) listener.channel.reset();
}

void register_listener(ListenerSlot& listener, shell::Channel channel) {
  std::lock_guard lock(listener.lock);
  listener.channel = std::move(channel);
}

void remove_listener(ListenerSlot& listener) {
  std::lock_guard lock(listener.lock);
  listener.channel.reset();
}

void forward_result(ListenerSlot& listener, shell::Json result) { send_message(listener, std::move(result), "data"); }

}  // namespace capture_common
