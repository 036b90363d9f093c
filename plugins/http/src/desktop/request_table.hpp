#pragma once
// The requests and responses pages hold, by id, each in the table of the page
// document that made it: a document finds only its own, numbers them from 1,
// and hands them all back when it goes. Not locked: its owner locks it.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "desktop/transfer.hpp"
#include "error/error.hpp"
#include "shell/channel.hpp"

namespace http_plugin::desktop {

// A page document; empty for callers without a page, whose table never goes.
using Owner = std::weak_ptr<shell::ChannelHost>;

class RequestTable {
 public:
  // Opens `owner`'s table; false when it was open already.
  bool open(const Owner& owner);
  // Keeps `transfer` as a request of `owner`; nothing when its table is not open.
  std::optional<std::uint32_t> add(const Owner& owner, std::shared_ptr<Transfer> transfer);
  // Marks request `rid` sent and keeps its response under a new id.
  Result<std::uint32_t> add_response(const Owner& owner, std::uint32_t rid);
  // `owner`'s request or response `rid`; null when it holds none.
  std::shared_ptr<Transfer> find(const Owner& owner, std::uint32_t rid) const;
  // `owner`'s response `rid`; null when it holds none.
  std::shared_ptr<Transfer> find_response(const Owner& owner, std::uint32_t rid) const;
  // Drops the ids of `transfer`'s request and response.
  void forget(const Owner& owner, const Transfer* transfer);
  // Closes `owner`'s table and hands back every transfer it held.
  std::vector<std::shared_ptr<Transfer>> release(const Owner& owner);
  // Requests and responses held, all tables together.
  std::size_t size() const;

 private:
  struct Entry {
    std::shared_ptr<Transfer> transfer;
    bool response = false;
    bool sent = false;  // a request whose response has an id
  };
  struct Table {
    std::uint32_t next_id = 1;
    std::unordered_map<std::uint32_t, Entry> entries;
  };
  const Entry* entry(const Owner& owner, std::uint32_t rid) const;

  std::map<Owner, Table, std::owner_less<>> tables_;
};

}  // namespace http_plugin::desktop
