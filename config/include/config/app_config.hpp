#pragma once
// The application's compiled-in configuration: product identity, the main
// window, build and bundle settings, and the package information.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/security.hpp"
#include "shell/json.hpp"
#include "base/result.hpp"

namespace config {

inline constexpr std::string_view product_name = "Quillora-AI面试助手";
inline constexpr std::string_view version_text = "2.12.0";
inline constexpr std::string_view identifier = "com.quillora.macos.app";

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;
  std::string build;

  // "MAJOR.MINOR.PATCH[-PRE][+BUILD]", numbers without leading zeros.
  static base::Result<SemVer> parse(std::string_view text);
  friend bool operator==(const SemVer&, const SemVer&) = default;
};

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

struct BuildConfig {
  std::string dev_url;  // parsed and normalised
  std::string frontend_dist = "../dist";
  bool remove_unused_commands = false;
};

struct BundleConfig {
  std::vector<std::string> icons;
  std::string license_file;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::optional<std::string> main_binary_name;
  std::vector<WindowConfig> windows;
  SecurityConfig security;
  bool tray_icon = false;
  bool macos_private_api = false;
  bool with_global_api = false;
  bool gtk_app_id = false;
  BuildConfig build;
  BundleConfig bundle;
  std::map<std::string, shell::Json> plugins;  // per plug-in settings; none
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// The main window record, its page URL parsed.
base::Result<WindowConfig> main_window_config();
// The configuration record with the main window; the development URL parsed.
base::Result<AppConfig> app_config();
// The package information; the version text parsed.
base::Result<PackageInfo> package_info();

}  // namespace config
