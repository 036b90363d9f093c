// A window record from the options object a page sends with create_webview_window.

#include <algorithm>

#include "shell/modules/modules.hpp"

namespace shell::modules {

namespace {

class OptionReader {
 public:
  explicit OptionReader(const Json& options) : options_(options) {}

  template <class T>
  base::Status read(std::string_view key, T& into) {
    auto it = options_.find(key);
    if (it == options_.end() || it->is_null()) return {};
    if constexpr (std::is_same_v<T, bool>) {
      if (!it->is_boolean()) return wrong(key, "a boolean");
      into = it->get<bool>();
    } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::optional<std::string>>) {
      if (!it->is_string()) return wrong(key, "a string");
      into = it->get<std::string>();
    } else {
      if (!it->is_number()) return wrong(key, "a number");
      into = it->get<double>();
    }
    return {};
  }

 private:
  static base::Status wrong(std::string_view key, std::string_view expected) {
    return base::fail("option `" + std::string(key) + "` must be " + std::string(expected));
  }
  const Json& options_;
};

bool valid_label(std::string_view label) {
  return !label.empty() && std::all_of(label.begin(), label.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '/' || c == ':' || c == '_';
  });
}

}  // namespace

base::Result<config::WindowConfig> window_config_from_json(const Json& options) {
  if (!options.is_object()) return base::fail("expected an object of window options");
  config::WindowConfig window;  // the shell's defaults, 800 by 600
  window.title.clear();
  OptionReader reader(options);

  std::string url;
  std::optional<double> width, height;
  base::Status steps[] = {
      reader.read("label", window.label),
      reader.read("url", url),
      reader.read("title", window.title),
      reader.read("width", width),
      reader.read("height", height),
      reader.read("x", window.x),
      reader.read("y", window.y),
      reader.read("minWidth", window.min_width),
      reader.read("minHeight", window.min_height),
      reader.read("maxWidth", window.max_width),
      reader.read("maxHeight", window.max_height),
      reader.read("center", window.center),
      reader.read("resizable", window.resizable),
      reader.read("maximizable", window.maximizable),
      reader.read("minimizable", window.minimizable),
      reader.read("closable", window.closable),
      reader.read("fullscreen", window.fullscreen),
      reader.read("focus", window.focus),
      reader.read("maximized", window.maximized),
      reader.read("visible", window.visible),
      reader.read("decorations", window.decorations),
      reader.read("alwaysOnTop", window.always_on_top),
      reader.read("alwaysOnBottom", window.always_on_bottom),
      reader.read("contentProtected", window.content_protected),
      reader.read("skipTaskbar", window.skip_taskbar),
      reader.read("dragDropEnabled", window.drag_drop_enabled),
      reader.read("javascriptDisabled", window.javascript_disabled),
      reader.read("zoomHotkeysEnabled", window.zoom_hotkeys_enabled),
      reader.read("incognito", window.incognito),
  };
  for (auto& step : steps)
    if (!step) return base::fail(std::move(step).error());

  if (!options.contains("label")) return base::fail("option `label` is required");
  if (!valid_label(window.label))
    return base::fail("window label `" + window.label + "` may hold only letters, digits, `-`, `/`, `:` and `_`");
  if (width) window.width = *width;
  if (height) window.height = *height;
  if (!(window.width > 0) || !(window.height > 0)) return base::fail("options `width` and `height` must be above 0");

  if (!url.empty()) {
    bool absolute = url.find("://") != std::string::npos || url.starts_with("about:") || url.starts_with("data:");
    window.url = {absolute ? config::WindowUrl::Kind::external : config::WindowUrl::Kind::app, url};
  }
  return window;
}

}  // namespace shell::modules
