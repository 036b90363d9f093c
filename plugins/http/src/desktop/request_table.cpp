/*
 * Keeps a table per owner from ids to transfers. Request ids come from add and response ids from
 * add_response, both from one counter, so ids never repeat within a document; a response entry
 * shares its request's transfer. forget drops both entries by transfer pointer, and release
 * removes the whole table, handing back each transfer once.
 */
#include "desktop/request_table.hpp"

#include <string>

namespace http_plugin::desktop {

// try_emplace leaves an existing table untouched.
bool RequestTable::open(const Owner& owner) { return tables_.try_emplace(owner).second; }

std::optional<std::uint32_t> RequestTable::add(const Owner& owner, std::shared_ptr<Transfer> transfer) {
  auto table = tables_.find(owner);
  if (table == tables_.end()) return std::nullopt;
  // Ids start at 1 and are never reused: fetch gives 1, its send 2, the next fetch 3.
  auto rid = table->second.next_id++;
  table->second.entries.emplace(rid, Entry{std::move(transfer)});
  return rid;
}

Result<std::uint32_t> RequestTable::add_response(const Owner& owner, std::uint32_t rid) {
  auto table = tables_.find(owner);
  if (table == tables_.end()) return unknown_resource(rid);
  auto& entries = table->second.entries;
  auto request = entries.find(rid);
  // A response id passed as rid is refused here.
  if (request == entries.end() || request->second.response) return unknown_resource(rid);
  // A request is sent once; its response takes the next id.
  if (request->second.sent) return error("request " + std::to_string(rid) + " was already sent");
  request->second.sent = true;
  auto response_id = table->second.next_id++;
  // The new entry is a response, not itself sendable.
  entries.emplace(response_id, Entry{request->second.transfer, true});
  return response_id;
}

const RequestTable::Entry* RequestTable::entry(const Owner& owner, std::uint32_t rid) const {
  auto table = tables_.find(owner);
  if (table == tables_.end()) return nullptr;
  auto found = table->second.entries.find(rid);
  return found == table->second.entries.end() ? nullptr : &found->second;
}

std::shared_ptr<Transfer> RequestTable::find(const Owner& owner, std::uint32_t rid) const {
  const Entry* found = entry(owner, rid);
  return found ? found->transfer : nullptr;
}

std::shared_ptr<Transfer> RequestTable::find_response(const Owner& owner, std::uint32_t rid) const {
  const Entry* found = entry(owner, rid);
  return found && found->response ? found->transfer : nullptr;
}

void RequestTable::forget(const Owner& owner, const Transfer* transfer) {
  auto table = tables_.find(owner);
  if (table == tables_.end()) return;
  // Both the request and its response entry hold the transfer, so both go.
  std::erase_if(table->second.entries, [&](const auto& entry) { return entry.second.transfer.get() == transfer; });
}

std::vector<std::shared_ptr<Transfer>> RequestTable::release(const Owner& owner) {
  std::vector<std::shared_ptr<Transfer>> released;
  auto table = tables_.find(owner);
  if (table == tables_.end()) return released;
  // Every response shares its transfer with its request.
  for (auto& [rid, entry] : table->second.entries)
    if (!entry.response) released.push_back(std::move(entry.transfer));
  tables_.erase(table);
  return released;
}

std::size_t RequestTable::size() const {
  std::size_t held = 0;
  // A sent request counts twice, once for its response.
  for (const auto& [owner, table] : tables_) held += table.entries.size();
  return held;
}

}  // namespace http_plugin::desktop
