#pragma once
// The state the shell's modules share, registered by the first module's setup step.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "shell/channel.hpp"
#include "shell/invocation.hpp"
#include "shell/modules/menu.hpp"
#include "shell/modules/modules.hpp"

namespace shell::modules {

// A page document, by the host of its channels; it may have gone.
using Document = std::weak_ptr<ChannelHost>;

struct EventListener {
  std::uint32_t id;
  std::string event;
  std::string window_label;  // where the listener was registered
  std::string webview_label;
  std::optional<std::string> target_label;  // listens to emits for this label only
  Channel handler;
  Document document;  // the page that listens
};

using Resource = std::variant<std::shared_ptr<const DecodedImage>, std::shared_ptr<MenuNode>>;

// What pages hold by resource id: images and menu nodes. A resource belongs
// to the document that made it or was handed it and is found only from there.
class ResourceTable {
 public:
  std::uint32_t add(const Document& owner, Resource resource);
  // The id under which `owner` holds `node`; a new one when it held none.
  std::uint32_t hold(const Document& owner, const std::shared_ptr<MenuNode>& node);
  const Resource* find(const Document& owner, std::uint32_t rid) const;
  void remove(const Document& owner, std::uint32_t rid);
  // Everything `owner` held, taken out of the table.
  std::vector<Resource> release(const Document& owner);

 private:
  struct Held {
    std::map<std::uint32_t, Resource> by_rid;
    std::map<const MenuNode*, std::uint32_t> menu_rids;
  };
  std::uint32_t next_ = 1;
  std::map<Document, Held, std::owner_less<>> documents_;
};

struct CoreState : std::enable_shared_from_this<CoreState> {
  explicit CoreState(ModuleOptions o) : options(std::move(o)) {}
  ModuleOptions options;

  std::mutex lock;  // guards everything below
  std::uint32_t next_listener = 1;
  std::vector<EventListener> listeners;
  ResourceTable resources;

  // Ties `document`'s listeners and resources to its life: when it goes they
  // go. Takes the lock itself; call before keeping anything for a document.
  void track(const std::shared_ptr<ChannelHost>& document);
  // Whether something may still be kept for `document`; with the lock held.
  bool alive(const std::shared_ptr<ChannelHost>& document) const;

 private:
  void release(const Document& document);
  std::set<Document, std::owner_less<>> tracked_;
};

// The shared state; null only when the modules were not set up.
std::shared_ptr<CoreState> core_state(const Invocation& invocation);

// Keeps `resource` for the calling page and answers its id; fails when that page has gone.
Answer keep_resource(const Invocation& call, Resource resource);
// The calling page's resource `rid`: "resource id N is invalid" when it holds none.
base::Result<Resource> find_resource(const Invocation& call, std::uint32_t rid);
// The calling page's image `rid`.
base::Result<std::shared_ptr<const DecodedImage>> held_image(const Invocation& call, std::uint32_t rid);
// The page lets go of resource `rid`; what else holds the thing keeps it.
void close_resource(const Invocation& call, std::uint32_t rid);

// Command tables, one per module.
Plugin app_module();
Plugin event_module();
Plugin window_module();
Plugin webview_module();
Plugin path_module();
Plugin image_module();
Plugin resources_module();
Plugin menu_module();

}  // namespace shell::modules
