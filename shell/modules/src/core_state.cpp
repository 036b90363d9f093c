/*
 * Holds each page's resources and listeners for as long as the page lives. ResourceTable files
 * resources under the page's weak pointer by id and, for menu nodes, also by address, so one node
 * keeps one id per page. track registers a close callback once per page; on close, release takes
 * the page's listeners and resources out under the lock and frees them after it. Callers track
 * before locking, then check alive.
 */
#include "core_state.hpp"

#include <algorithm>

namespace shell::modules {

namespace {

constexpr std::string_view page_gone = "the page that called has gone";

bool same_document(const Document& a, const Document& b) { return !a.owner_before(b) && !b.owner_before(a); }

}  // namespace

std::uint32_t ResourceTable::add(const Document& owner, Resource resource) {
  // One counter serves every page, so ids differ across pages: a first add answers 1, the next 2,
  // whichever page it is for.
  const auto rid = next_++;
  auto& held = documents_[owner];
  if (auto* node = std::get_if<std::shared_ptr<MenuNode>>(&resource)) held.menu_rids.emplace(node->get(), rid);
  held.by_rid.emplace(rid, std::move(resource));
  return rid;
}

std::uint32_t ResourceTable::hold(const Document& owner, const std::shared_ptr<MenuNode>& node) {
  auto held = documents_.find(owner);
  // A page that already holds the node gets its old id back, so a submenu handed to it twice has
  // one id.
  if (held != documents_.end())
    if (auto it = held->second.menu_rids.find(node.get()); it != held->second.menu_rids.end()) return it->second;
  return add(owner, node);
}

const Resource* ResourceTable::find(const Document& owner, std::uint32_t rid) const {
  auto held = documents_.find(owner);
  if (held == documents_.end()) return nullptr;
  auto it = held->second.by_rid.find(rid);
  return it == held->second.by_rid.end() ? nullptr : &it->second;
}

void ResourceTable::remove(const Document& owner, std::uint32_t rid) {
  auto held = documents_.find(owner);
  if (held == documents_.end()) return;
  auto it = held->second.by_rid.find(rid);
  if (it == held->second.by_rid.end()) return;
  if (auto* node = std::get_if<std::shared_ptr<MenuNode>>(&it->second)) held->second.menu_rids.erase(node->get());
  held->second.by_rid.erase(it);
}

std::vector<Resource> ResourceTable::release(const Document& owner) {
  std::vector<Resource> released;
  auto held = documents_.find(owner);
  if (held == documents_.end()) return released;
  for (auto& [rid, resource] : held->second.by_rid) released.push_back(std::move(resource));
  documents_.erase(held);
  return released;
}

void CoreState::track(const std::shared_ptr<ChannelHost>& document) {
  if (!document) return;
  {
    std::lock_guard guard(lock);
    // A second insert fails, so a page's close callback is registered once however many calls it
    // makes.
    if (!tracked_.insert(document).second) return;
  }
  // Outside the lock: a document that has gone already releases at once.
  document->on_close([state = weak_from_this(), gone = Document(document)] {
    if (auto held = state.lock()) held->release(gone);
  });
}

bool CoreState::alive(const std::shared_ptr<ChannelHost>& document) const {
  // A call with no page always passes; a page passes only between track and its release.
  return !document || tracked_.contains(document);
}

void CoreState::release(const Document& document) {
  std::vector<EventListener> dropped;
  std::vector<Resource> released;
  {
    std::lock_guard guard(lock);
    tracked_.erase(document);
    // Listeners of other pages stay in their order of registration; this page's listeners move to
    // the end and out.
    auto gone = std::stable_partition(listeners.begin(), listeners.end(),
                                      [&](const EventListener& l) { return !same_document(l.document, document); });
    dropped.assign(std::make_move_iterator(gone), std::make_move_iterator(listeners.end()));
    listeners.erase(gone, listeners.end());
    released = resources.release(document);
  }
  // Destroyed here, outside the lock.
}

Answer keep_resource(const Invocation& call, Resource resource) {
  auto state = core_state(call);
  // Before the lock: track takes the same lock itself.
  state->track(call.document());
  std::lock_guard guard(state->lock);
  // A page that closed after track was released already; a resource kept now would never be let
  // go.
  if (!state->alive(call.document())) return base::fail(std::string(page_gone));
  return Json(state->resources.add(call.document(), std::move(resource)));
}

base::Result<Resource> find_resource(const Invocation& call, std::uint32_t rid) {
  auto state = core_state(call);
  std::lock_guard guard(state->lock);
  const Resource* resource = state->resources.find(call.document(), rid);
  if (!resource) return base::fail("resource id " + std::to_string(rid) + " is invalid");
  return *resource;
}

void close_resource(const Invocation& call, std::uint32_t rid) {
  auto state = core_state(call);
  Resource closed;  // goes after the lock is let go
  std::lock_guard guard(state->lock);
  if (const Resource* resource = state->resources.find(call.document(), rid)) closed = *resource;
  state->resources.remove(call.document(), rid);
}

}  // namespace shell::modules
