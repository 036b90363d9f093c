// A window record from the options object a page sends with create_webview_window.

#include <algorithm>
#include <charconv>

#include "shell/modules/modules.hpp"

namespace shell::modules {

namespace {

constexpr std::string_view color_forms =
    "a colour: \"#RGB\", \"#RGBA\", \"#RRGGBB\", \"#RRGGBBAA\", [r, g, b], [r, g, b, a] or "
    "{\"red\", \"green\", \"blue\", \"alpha\"} with each part from 0 to 255";

std::optional<std::uint8_t> color_channel(const Json& part) {
  if (!part.is_number_integer()) return std::nullopt;
  auto value = part.get<std::int64_t>();
  if (value < 0 || value > 255) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

// "#RGB", "#RGBA", "#RRGGBB" or "#RRGGBBAA"; alpha is 255 when left out.
std::optional<Color> color_from_hex(std::string_view text) {
  if (!text.starts_with('#')) return std::nullopt;
  text.remove_prefix(1);
  const std::size_t digits = text.size() == 3 || text.size() == 4 ? 1 : text.size() == 6 || text.size() == 8 ? 2 : 0;
  if (digits == 0) return std::nullopt;
  std::uint8_t parts[4] = {0, 0, 0, 255};
  for (std::size_t i = 0; i * digits < text.size(); ++i) {
    unsigned value = 0;
    auto chunk = text.substr(i * digits, digits);
    auto [end, error] = std::from_chars(chunk.data(), chunk.data() + chunk.size(), value, 16);
    if (error != std::errc() || end != chunk.data() + chunk.size()) return std::nullopt;
    parts[i] = static_cast<std::uint8_t>(digits == 1 ? value * 17 : value);
  }
  return Color{parts[0], parts[1], parts[2], parts[3]};
}

std::optional<Color> color_from_json(const Json& value) {
  if (value.is_string()) return color_from_hex(value.get_ref<const std::string&>());
  std::vector<const Json*> parts;
  if (value.is_array()) {
    if (value.size() != 3 && value.size() != 4) return std::nullopt;
    for (const auto& part : value) parts.push_back(&part);
  } else if (value.is_object()) {
    for (const char* name : {"red", "green", "blue"}) {
      auto it = value.find(name);
      if (it == value.end()) return std::nullopt;
      parts.push_back(&*it);
    }
    if (auto alpha = value.find("alpha"); alpha != value.end()) parts.push_back(&*alpha);
  } else {
    return std::nullopt;
  }
  std::uint8_t channels[4] = {0, 0, 0, 255};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    auto channel = color_channel(*parts[i]);
    if (!channel) return std::nullopt;
    channels[i] = *channel;
  }
  return Color{channels[0], channels[1], channels[2], channels[3]};
}

class OptionReader {
 public:
  explicit OptionReader(const Json& options) : options_(options) {}

  template <class T>
  base::Status read(std::string_view key, T& into) {
    auto it = options_.find(key);
    if (it == options_.end() || it->is_null()) return {};
    if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::optional<bool>>) {
      if (!it->is_boolean()) return wrong(key, "a boolean");
      into = it->get<bool>();
    } else if constexpr (std::is_same_v<T, std::optional<Color>>) {
      auto color = color_from_json(*it);
      if (!color) return wrong(key, color_forms);
      into = *color;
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

base::Result<WindowConfig> window_config_from_json(const Json& options) {
  if (!options.is_object()) return base::fail("expected an object of window options");
  WindowConfig window;  // the shell's defaults, 800 by 600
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
      reader.read("devtools", window.devtools),
      reader.read("transparent", window.transparent),
      reader.read("backgroundColor", window.background_color),
      reader.read("visibleOnAllWorkspaces", window.visible_on_all_workspaces),
      reader.read("focusable", window.focusable),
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
    window.url = {absolute ? WindowUrl::Kind::external : WindowUrl::Kind::app, url};
  }
  return window;
}

}  // namespace shell::modules
