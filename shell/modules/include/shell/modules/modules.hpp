#pragma once
// The shell's own command modules, addressed like plug-ins ("plugin:window|title").

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/modules/image_budget.hpp"
#include "shell/modules/menu.hpp"
#include "shell/modules/window_host.hpp"
#include "shell/plugin.hpp"

namespace shell::modules {

struct ModuleOptions {
  std::string product_name{};
  std::string version{};
  std::string identifier{};
  std::shared_ptr<WindowHost> windows{};
  std::shared_ptr<const ImageDecoder> images{};
  std::shared_ptr<MenuHost> menus{};
  // The package format the program was linked for ("deb"); none when it runs
  // unpackaged.
  std::optional<std::string> bundle_type{};
  // The most bytes of pixels that the images alive at once may take.
  std::uint64_t image_memory = ImageBudget::max_live_bytes;
  // The most bytes of `rgba` answers on their way to pages at once.
  std::uint64_t image_text_memory = ImageBudget::max_text_bytes;
};

// What the shell that runs the application offers its modules: windows,
// their menus and an image decoder.
struct ModuleHosts {
  std::shared_ptr<WindowHost> windows;
  std::shared_ptr<MenuHost> menus;
  std::shared_ptr<const ImageDecoder> images;
};

// The version of this shell, which the app module reports.
inline constexpr std::string_view shell_version = "1.0.0";

// "app", "event", "window", "webview", "path", "image", "resources" and "menu",
// in that order. Each module's setup step registers the state its commands use.
std::vector<Plugin> core_modules(ModuleOptions options);

// A window record from the page's options object: absent options take the
// shell's defaults (800 by 600). Fails with a text naming the option.
base::Result<WindowConfig> window_config_from_json(const Json& options);

}  // namespace shell::modules
