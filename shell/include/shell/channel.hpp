#pragma once
// Page channels: created by the page, identified by a 32-bit id, handed to a
// command as an argument, and carrying one JSON value per message in send order.

#include <cstdint>
#include <memory>
#include <string>

#include "shell/json.hpp"
#include "base/result.hpp"

namespace shell {

// The page side of every channel of one web view (or of the page bridge).
class ChannelHost {
 public:
  virtual ~ChannelHost() = default;
  // Delivers one JSON text; fails when the page side of channel `id` is gone.
  virtual base::Status deliver(std::uint32_t id, std::string json_text) = 0;
};

class Channel {
 public:
  Channel(std::shared_ptr<ChannelHost> host, std::uint32_t id) : host_(std::move(host)), id_(id) {}

  std::uint32_t id() const noexcept { return id_; }
  base::Status send(const Json& message) const { return host_->deliver(id_, dump_compact(message)); }
  // `json_text` must already be one complete JSON value.
  base::Status send_json_text(std::string json_text) const { return host_->deliver(id_, std::move(json_text)); }

  friend bool operator==(const Channel& a, const Channel& b) noexcept {
    return a.host_ == b.host_ && a.id_ == b.id_;
  }

 private:
  std::shared_ptr<ChannelHost> host_;
  std::uint32_t id_;
};

// How the page passes a channel inside a command's arguments: {"$channel": 7}.
inline constexpr const char* channel_argument_key = "$channel";

}  // namespace shell
