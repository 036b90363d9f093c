/*
 * Answers window, web-view and menu requests for a shell without a display: lookups and actions
 * fail with a not-found message naming the label, and only the app menu is actually stored,
 * guarded by lock_.
 */
#include "shell/modules/no_windows.hpp"

namespace shell::modules {

base::Result<Json> NoWindows::window_query(std::string_view label, WindowQuery) {
  return base::fail(window_not_found(label));
}

base::Status NoWindows::window_action(std::string_view label, WindowAction) {
  return base::fail(window_not_found(label));
}

base::Status NoWindows::set_window_flag(std::string_view label, WindowFlag, bool) {
  return base::fail(window_not_found(label));
}

// No monitor lies under any point; the null result is not an error.
Json NoWindows::monitor_from_point(double, double) { return nullptr; }

base::Result<Json> NoWindows::cursor_position() { return base::fail(std::string("this shell has no display")); }

base::Status NoWindows::create_webview_window(const WindowConfig& window) {
  return base::fail("window `" + window.label + "` cannot open: this shell has no display");
}

base::Result<Json> NoWindows::webview_query(std::string_view label, WebviewQuery) {
  return base::fail(webview_not_found(label));
}

base::Status NoWindows::webview_action(std::string_view label, WebviewAction) {
  return base::fail(webview_not_found(label));
}

base::Status NoWindows::set_webview_zoom(std::string_view label, double) {
  return base::fail(webview_not_found(label));
}

base::Result<std::shared_ptr<MenuNode>> NoWindows::set_window_menu(std::string_view label, std::shared_ptr<MenuNode>) {
  return base::fail(window_not_found(label));
}

std::shared_ptr<MenuNode> NoWindows::set_app_menu(std::shared_ptr<MenuNode> menu) {
  std::lock_guard guard(lock_);
  // Swaps in the new app menu and hands back the one it replaces; the lock keeps concurrent swaps
  // from losing a menu.
  return std::exchange(app_menu_, std::move(menu));
}

void NoWindows::popup(std::string_view label, std::shared_ptr<MenuNode>, std::optional<MenuPosition>,
                      std::shared_ptr<ChannelHost>, PopupDone opened) {
  // The failure goes through the opened callback rather than a return value, so the caller's
  // completion still runs.
  opened(base::fail(window_not_found(label)));
}

}  // namespace shell::modules
