#pragma once
// The state the shell's modules share, registered by the first module's setup step.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shell/channel.hpp"
#include "shell/invocation.hpp"
#include "shell/modules/modules.hpp"

namespace shell::modules {

struct EventListener {
  std::uint32_t id;
  std::string event;
  std::string window_label;  // where the listener was registered
  std::string webview_label;
  std::optional<std::string> target_label;  // listens to emits for this label only
  Channel handler;
};

struct CoreState {
  explicit CoreState(ModuleOptions o) : options(std::move(o)) {}
  ModuleOptions options;

  std::mutex lock;  // guards everything below
  std::uint32_t next_listener = 1;
  std::vector<EventListener> listeners;
  std::uint32_t next_resource = 1;
  std::map<std::uint32_t, std::shared_ptr<const DecodedImage>> images;
};

// The shared state; null only when the modules were not set up.
std::shared_ptr<CoreState> core_state(const Invocation& invocation);

// The `label` argument, or `fallback` (the caller's own label) when it is absent.
base::Result<std::string> label_arg(const Invocation& call, const std::string& fallback);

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
