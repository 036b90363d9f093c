// A window record from the options object a page sends with create_webview_window.

#include <charconv>
#include <cmath>

#include "module_args.hpp"
#include "shell/modules/modules.hpp"

namespace shell::modules {
namespace {

// Shared by expected_option and the Color reader, so both failures describe the same accepted
// forms.
constexpr std::string_view color_forms =
    "a colour: \"#RGB\", \"#RGBA\", \"#RRGGBB\", \"#RRGGBBAA\", [r, g, b], [r, g, b, a] or "
    "{\"red\", \"green\", \"blue\", \"alpha\"} with each part from 0 to 255";

// Only integer JSON numbers from 0 to 255 count; fractional numbers, strings and values out of
// range give none.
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
  // Characters per channel: 3 or 4 hex digits use one each, 6 or 8 use two; any other length is
  // refused.
  const std::size_t digits = text.size() == 3 || text.size() == 4 ? 1 : text.size() == 6 || text.size() == 8 ? 2 : 0;
  if (digits == 0) return std::nullopt;
  std::uint8_t parts[4] = {0, 0, 0, 255};
  for (std::size_t i = 0; i * digits < text.size(); ++i) {
    unsigned value = 0;
    auto chunk = text.substr(i * digits, digits);
    // The whole chunk must parse as base-16 digits, so a stray character anywhere refuses the
    // colour.
    auto [end, error] = std::from_chars(chunk.data(), chunk.data() + chunk.size(), value, 16);
    if (error != std::errc() || end != chunk.data() + chunk.size()) return std::nullopt;
    // One digit times 17 repeats it ("f" gives 255, "8" gives 136), so "#f80" is (255, 136, 0,
    // 255).
    parts[i] = static_cast<std::uint8_t>(digits == 1 ? value * 17 : value);
  }
  return Color{parts[0], parts[1], parts[2], parts[3]};
}

// Collects 3 or 4 channel values from an array, or red, green, blue and an optional alpha from an
// object (other keys ignored), then validates them in that order; alpha stays 255 when absent.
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

// Fails with that message when valid_label refuses the label.
base::Status window_label_rule(const std::string& label) {
  if (!valid_label(label))
    return base::fail("window label `" + label + "` may hold only letters, digits, `-`, `/`, `:` and `_`");
  return {};
}

// Unwraps std::optional so an optional member is read and described by its inner type.
template <class T>
struct OptionType {
  using type = T;
};
template <class T>
struct OptionType<std::optional<T>> {
  using type = T;
};

// What an option of type T must be, as its failure says.
template <class T>
constexpr std::string_view expected_option() {
  // Any other type, WindowUrl included, is described as "a string".
  if constexpr (std::is_same_v<T, bool>) return "a boolean";
  else if constexpr (std::is_same_v<T, double>) return "a number";
  else if constexpr (std::is_same_v<T, Color>) return color_forms;
  else return "a string";
}

// The page's options object. An option that is absent or null keeps the
// shell's default.
struct OptionSource {
  // Held by reference, so the options object must outlive the source.
  const Json& options;

  const Json* find(std::string_view key) const { return given_option(options, key); }
  template <class M>
  base::Result<M> read(std::string_view key, const Json& value) const {
    using T = typename OptionType<M>::type;
    // Reads the inner type, then wraps it in the member type, so a std::optional member gets an
    // engaged value.
    auto read = read_json<T>(value);
    if (!read) return base::fail("option `" + std::string(key) + "` must be " + std::string(expected_option<T>()));
    return M(std::move(*read));
  }
  std::string missing(std::string_view key) const { return "option `" + std::string(key) + "` is required"; }
};

// Every option but the label may be left out: the window keeps the shell's default.
template <class Member>
constexpr Field<WindowConfig, Member> option(std::string_view key, Member WindowConfig::*member) {
  // keeps_default lets an absent option leave the member as WindowConfig sets it.
  return field(key, member, keeps_default);
}

// X11 keeps a window's position and size in 16 bits; larger numbers would not
// even convert to the toolkit's int.
constexpr double geometry_limit = 32767;

// Checks each given number against ±32767; absent ones are skipped, and NaN fails because every
// comparison with it is false. Width 40000 fails, naming "width".
base::Status within_geometry(const WindowConfig& window) {
  const std::pair<std::string_view, std::optional<double>> numbers[] = {
      {"width", window.width},          {"height", window.height},        {"x", window.x},
      {"y", window.y},                  {"minWidth", window.min_width},   {"minHeight", window.min_height},
      {"maxWidth", window.max_width},   {"maxHeight", window.max_height},
  };
  for (const auto& [key, value] : numbers)
    if (value && !(std::abs(*value) <= geometry_limit))
      return base::fail("option `" + std::string(key) + "` must lie between -32767 and 32767");
  return {};
}

}  // namespace
}  // namespace shell::modules

namespace shell {

template <>
struct JsonReader<Color> {
  static base::Result<Color> read(const Json& value, ReadContext) {
    auto color = modules::color_from_json(value);
    // The failure shows the offending value alongside every accepted form.
    if (!color) return base::fail(json_error::invalid_value(value, modules::color_forms));
    return *color;
  }
};

// A page address: absolute ("scheme://...", "about:", "data:") or a path of
// the local origin; empty keeps the default page.
template <>
struct JsonReader<WindowUrl> {
  static base::Result<WindowUrl> read(const Json& value, ReadContext ctx) {
    auto url = read_json<std::string>(value, ctx);
    if (!url) return base::fail(std::move(url).error());
    if (url->empty()) return WindowUrl{};
    bool absolute = url->find("://") != std::string::npos || url->starts_with("about:") || url->starts_with("data:");
    return WindowUrl{absolute ? WindowUrl::Kind::external : WindowUrl::Kind::app, std::move(*url)};
  }
};

// Only "label" is required and checked by window_label_rule; every other key is optional through
// option().
template <>
struct Record<WindowConfig> {
  static constexpr std::string_view name = "WindowConfig";
  using W = WindowConfig;
  static constexpr auto fields = std::tuple{
      field("label", &W::label, &modules::window_label_rule),
      modules::option("url", &W::url),
      modules::option("title", &W::title),
      modules::option("width", &W::width),
      modules::option("height", &W::height),
      modules::option("x", &W::x),
      modules::option("y", &W::y),
      modules::option("minWidth", &W::min_width),
      modules::option("minHeight", &W::min_height),
      modules::option("maxWidth", &W::max_width),
      modules::option("maxHeight", &W::max_height),
      modules::option("center", &W::center),
      modules::option("resizable", &W::resizable),
      modules::option("maximizable", &W::maximizable),
      modules::option("minimizable", &W::minimizable),
      modules::option("closable", &W::closable),
      modules::option("fullscreen", &W::fullscreen),
      modules::option("focus", &W::focus),
      modules::option("maximized", &W::maximized),
      modules::option("visible", &W::visible),
      modules::option("decorations", &W::decorations),
      modules::option("alwaysOnTop", &W::always_on_top),
      modules::option("alwaysOnBottom", &W::always_on_bottom),
      modules::option("contentProtected", &W::content_protected),
      modules::option("skipTaskbar", &W::skip_taskbar),
      modules::option("dragDropEnabled", &W::drag_drop_enabled),
      modules::option("javascriptDisabled", &W::javascript_disabled),
      modules::option("zoomHotkeysEnabled", &W::zoom_hotkeys_enabled),
      modules::option("incognito", &W::incognito),
      modules::option("devtools", &W::devtools),
      modules::option("transparent", &W::transparent),
      modules::option("backgroundColor", &W::background_color),
      modules::option("visibleOnAllWorkspaces", &W::visible_on_all_workspaces),
      modules::option("focusable", &W::focusable),
  };
};

base::Result<WindowConfig> JsonReader<WindowConfig>::read(const Json& options, ReadContext) {
  // Delegates, so the nested reader and direct callers apply the same checks.
  return modules::window_config_from_json(options);
}

}  // namespace shell

namespace shell::modules {

// Order matters: a non-object is refused before any field is read, geometry limits come before the
// size test, and so a width of 40000 reports the range rather than the size rule. A width or
// height of 0 or below fails last.
base::Result<WindowConfig> window_config_from_json(const Json& options) {
  if (!options.is_object()) return base::fail("expected an object of window options");
  auto window = read_declared<WindowConfig>(OptionSource{options});
  if (!window) return window;
  if (auto within = within_geometry(*window); !within) return base::fail(std::move(within).error());
  if (!(window->width > 0) || !(window->height > 0)) return base::fail("options `width` and `height` must be above 0");
  return window;
}

}  // namespace shell::modules
