#pragma once
// The window and menu host of a shell that shows nothing (the page bridge):
// it has no window, so every label is answered as one that names no window
// or web view, and it opens none.

#include <memory>
#include <mutex>

#include "shell/modules/menu.hpp"
#include "shell/modules/window_host.hpp"

namespace shell::modules {

class NoWindows final : public WindowHost, public MenuHost {
 public:
  // `app_menu` is the application menu it starts with, as a window shell's.
  explicit NoWindows(std::shared_ptr<MenuNode> app_menu) : app_menu_(std::move(app_menu)) {}

  std::vector<std::string> window_labels() const override { return {}; }
  std::vector<WebviewLabels> webviews() const override { return {}; }
  base::Result<Json> window_query(std::string_view label, WindowQuery query) override;
  base::Status window_action(std::string_view label, WindowAction action) override;
  base::Status set_window_flag(std::string_view label, WindowFlag flag, bool value) override;
  Json available_monitors() override { return Json::array(); }
  Json primary_monitor() override { return nullptr; }
  Json monitor_from_point(double x, double y) override;
  base::Result<Json> cursor_position() override;
  base::Status create_webview_window(const WindowConfig& window) override;
  base::Result<Json> webview_query(std::string_view label, WebviewQuery query) override;
  base::Status webview_action(std::string_view label, WebviewAction action) override;
  base::Status set_webview_zoom(std::string_view label, double zoom) override;

  base::Result<std::shared_ptr<MenuNode>> set_window_menu(std::string_view label,
                                                          std::shared_ptr<MenuNode> menu) override;
  // Kept as the menu every window would show, though none opens.
  std::shared_ptr<MenuNode> set_app_menu(std::shared_ptr<MenuNode> menu) override;
  void popup(std::string_view label, std::shared_ptr<MenuNode> menu, std::optional<MenuPosition> at,
             std::shared_ptr<ChannelHost> document, PopupDone opened) override;
  void node_changed(const MenuNode&) override {}
  void items_inserted(const MenuNode&, std::size_t, std::size_t) override {}
  void item_removed(const MenuNode&, const MenuNode&) override {}

 private:
  std::mutex lock_;
  std::shared_ptr<MenuNode> app_menu_;
};

}  // namespace shell::modules
