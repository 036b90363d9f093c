#pragma once
// The single page channel of a capture plug-in and the messages sent on it.

#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "shell/channel.hpp"
#include "shell/json.hpp"

namespace capture_common {

// Held only while the channel is replaced or one message is handed over.
struct ListenerSlot {
  std::mutex lock;
  std::optional<shell::Channel> channel;
};
using SharedListener = std::shared_ptr<ListenerSlot>;

// Sends {"data":payload,"type":type} as compact JSON; failures are printed.
// False when the page side refused it.
bool trigger_channel(const shell::Channel& channel, shell::Json payload, std::string_view type);

// Sends to the registered channel, if any; without one the message is
// dropped. A channel whose page has gone is let go.
void send_message(ListenerSlot& listener, shell::Json payload, std::string_view type);

void register_listener(ListenerSlot& listener, shell::Channel channel);
void remove_listener(ListenerSlot& listener);

// The result callback of a recognition session: each result as a "data" message.
void forward_result(ListenerSlot& listener, shell::Json result);

}  // namespace capture_common
