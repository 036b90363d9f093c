#pragma once
// The shell's window record: every option of a window with its one web view,
// each at the value the shell uses when it is absent. The application's
// configuration fills it for the windows it opens at start-up, the window
// module from a page's options; the window layer shows it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace shell {

// A page address: an absolute URL, or a path served from the local origin.
struct WindowUrl {
  enum class Kind : std::uint8_t { app, external };
  Kind kind = Kind::app;
  std::string value = "index.html";
  friend bool operator==(const WindowUrl&, const WindowUrl&) = default;
};

enum class Theme : std::uint8_t { light, dark };
enum class TitleBarStyle : std::uint8_t { visible, transparent, overlay };

struct LogicalPosition {
  double x = 0;
  double y = 0;
  friend bool operator==(const LogicalPosition&, const LogicalPosition&) = default;
};

struct Color {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  friend bool operator==(const Color&, const Color&) = default;
};

struct PreventOverflowMargin {
  double width = 0;
  double height = 0;
  friend bool operator==(const PreventOverflowMargin&, const PreventOverflowMargin&) = default;
};

struct WindowEffects {
  std::vector<std::string> effects;
  std::optional<std::string> state;
  std::optional<double> radius;
  std::optional<Color> color;
  friend bool operator==(const WindowEffects&, const WindowEffects&) = default;
};

enum class BackgroundThrottling : std::uint8_t { disabled, suspend, throttle };

// Every window option, each at the value the shell uses when it is absent.
struct WindowConfig {
  std::string label = "main";
  bool create = true;
  WindowUrl url;
  bool drag_drop_enabled = true;
  bool center = false;
  std::optional<double> x, y;
  double width = 800;
  double height = 600;
  std::optional<double> min_width, min_height, max_width, max_height;
  std::optional<PreventOverflowMargin> prevent_overflow;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title = "";
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  std::optional<std::string> window_classname;
  std::optional<Theme> theme;
  TitleBarStyle title_bar_style = TitleBarStyle::visible;
  std::optional<LogicalPosition> traffic_light_position;
  bool hidden_title = false;
  bool accept_first_mouse = false;
  std::optional<std::string> tabbing_identifier;
  std::optional<std::string> additional_browser_args;
  bool shadow = true;
  std::optional<WindowEffects> window_effects;
  bool incognito = false;
  std::optional<std::string> parent;
  std::optional<std::string> proxy_url;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  std::optional<bool> devtools;
  std::optional<Color> background_color;
  std::optional<BackgroundThrottling> background_throttling;
  bool javascript_disabled = false;
  bool allow_link_preview = true;
  bool disable_input_accessory_view = false;
  friend bool operator==(const WindowConfig&, const WindowConfig&) = default;
};

// A window icon: RGBA pixels, rows top to bottom, held elsewhere.
struct WindowIcon {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

}  // namespace shell
