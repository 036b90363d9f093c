#pragma once
// What the shell's window and web-view modules ask of the windowing layer.
// Implementations run every call on the event loop's thread; the modules only
// read arguments and shape answers.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/window_config.hpp"
#include "shell/json.hpp"
#include "base/result.hpp"

namespace shell::modules {

// Window reads; each answers one JSON value.
enum class WindowQuery {
  inner_position,
  outer_position,
  inner_size,
  outer_size,
  scale_factor,
  title,
  theme,
  is_fullscreen,
  is_minimized,
  is_maximized,
  is_focused,
  is_decorated,
  is_resizable,
  is_maximizable,
  is_minimizable,
  is_closable,
  is_visible,
  is_enabled,
  is_always_on_top,
  current_monitor,
};
enum class WindowAction { show, hide, close, toggle_maximize };
enum class WindowFlag { content_protected, skip_taskbar };
enum class WebviewQuery { position, size };
enum class WebviewAction { show, hide, close, toggle_devtools };

// The failures of a label that names no window, or no web view.
inline std::string window_not_found(std::string_view label) { return "window not found: " + std::string(label); }
inline std::string webview_not_found(std::string_view label) { return "webview not found: " + std::string(label); }

struct WebviewLabels {
  std::string window_label;
  std::string webview_label;
};

class WindowHost {
 public:
  virtual ~WindowHost() = default;

  virtual std::vector<std::string> window_labels() const = 0;
  virtual std::vector<WebviewLabels> webviews() const = 0;

  // Each fails with window_not_found(label) for an unknown label, and with a
  // text that says so when this desktop cannot do what is asked.
  virtual base::Result<Json> window_query(std::string_view label, WindowQuery query) = 0;
  virtual base::Status window_action(std::string_view label, WindowAction action) = 0;
  virtual base::Status set_window_flag(std::string_view label, WindowFlag flag, bool value) = 0;

  // Monitors as {"name","position","size","workArea","scaleFactor"} in physical pixels.
  virtual Json available_monitors() = 0;
  virtual Json primary_monitor() = 0;
  virtual Json monitor_from_point(double x, double y) = 0;
  virtual base::Result<Json> cursor_position() = 0;

  // Opens a window with one web view labelled like the window.
  virtual base::Status create_webview_window(const WindowConfig& window) = 0;
  // Each fails with webview_not_found(label) for an unknown label.
  virtual base::Result<Json> webview_query(std::string_view label, WebviewQuery query) = 0;
  virtual base::Status webview_action(std::string_view label, WebviewAction action) = 0;
  virtual base::Status set_webview_zoom(std::string_view label, double zoom) = 0;
};

// Decodes image files (PNG, JPEG, ICO, ...) into RGBA rows.
struct DecodedImage {
  std::vector<unsigned char> rgba;
  unsigned width = 0;
  unsigned height = 0;
};
// What a decode asks of whoever wants the image, while it runs.
struct DecodeWatch {
  // Called with the size the image declares, before its pixels are
  // allocated (again should it declare another); a failure refuses the image
  // with its text.
  std::function<base::Status(unsigned width, unsigned height)> admit;
  // Asked between parts of the work: true once nobody waits for the image,
  // which stops the decode.
  std::function<bool()> abandoned;
};
// The failure of a decode that nobody waited for any more.
inline constexpr std::string_view abandoned_decode = "the image was not decoded: the page that asked for it has gone";
class ImageDecoder {
 public:
  virtual ~ImageDecoder() = default;
  virtual base::Result<DecodedImage> decode(std::string_view bytes, const DecodeWatch& watch) const = 0;
};

}  // namespace shell::modules
