#pragma once
// Page channels: created by the page, identified by a 32-bit id, handed to a
// command as an argument, and carrying one JSON value per message in send order.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "shell/json.hpp"
#include "base/result.hpp"

namespace shell {

// The page side of every channel of one document of a web view (or of the
// page bridge). The page numbers its channels afresh in every document, so a
// new document gets a new host and the old one closes: its channels refuse
// every later message, and what the old document held is released.
class ChannelHost {
 public:
  virtual ~ChannelHost() = default;
  // Delivers one JSON text; fails when the page side of channel `id` is gone.
  virtual base::Status deliver(std::uint32_t id, std::string json_text) = 0;
  // Runs `release` once when the document goes (at once when it has gone
  // already), on the thread that closes it. A host whose page never goes
  // (this default) keeps nothing and never runs it.
  virtual void on_close(std::function<void()> release) { (void)release; }
  // True once the document has gone; a host whose page never goes never is.
  virtual bool closed() const { return false; }
};

class Channel {
 public:
  // A channel of no page, as a record holds one before its arguments are
  // read: every send to it fails.
  Channel() = default;
  Channel(std::shared_ptr<ChannelHost> host, std::uint32_t id) : host_(std::move(host)), id_(id) {}

  std::uint32_t id() const noexcept { return id_; }
  // The page document the channel belongs to; its number means something only there.
  const std::shared_ptr<ChannelHost>& document() const noexcept { return host_; }
  base::Status send(const Json& message) const { return send_json_text(dump_compact(message)); }
  // `json_text` must already be one complete JSON value.
  base::Status send_json_text(std::string json_text) const {
    if (!host_) return base::fail(std::string("the channel belongs to no page"));
    return host_->deliver(id_, std::move(json_text));
  }

  friend bool operator==(const Channel& a, const Channel& b) noexcept {
    return a.host_ == b.host_ && a.id_ == b.id_;
  }

 private:
  std::shared_ptr<ChannelHost> host_;
  std::uint32_t id_ = 0;
};

// How the page passes a channel inside a command's arguments: {"$channel": 7}.
inline constexpr const char* channel_argument_key = "$channel";

}  // namespace shell
