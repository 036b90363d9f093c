#pragma once
// The menus of the desktop's windows: the application menu, each window's
// menu bar above its page, and context menus. Loop thread only.

#include <memory>

#include "shell/modules/menu.hpp"

namespace shell::webkitgtk {

class Desktop;
struct DesktopWindow;

class DesktopMenus final : public modules::MenuHost {
 public:
  // `app_menu` is the menu bar of the windows the configuration opens until a page sets another.
  DesktopMenus(Desktop& desktop, std::shared_ptr<modules::MenuNode> app_menu);

  // A window has just been built: a configured window shows the application
  // menu; a window a page opened shows it only once a page has set one.
  void window_opened(DesktopWindow& window, bool configured);

  base::Result<std::shared_ptr<modules::MenuNode>> set_window_menu(std::string_view label,
                                                                   std::shared_ptr<modules::MenuNode> menu) override;
  std::shared_ptr<modules::MenuNode> set_app_menu(std::shared_ptr<modules::MenuNode> menu) override;
  base::Status popup(std::string_view label, std::shared_ptr<modules::MenuNode> menu,
                     std::optional<modules::MenuPosition> at) override;
  void node_changed(const modules::MenuNode& node) override;
  void items_changed(const modules::MenuNode& node) override;

 private:
  void show(DesktopWindow& window, std::shared_ptr<modules::MenuNode> menu);
  void refit();

  Desktop& desktop_;
  std::shared_ptr<modules::MenuNode> app_menu_;
  bool app_menu_everywhere_ = false;
};

}  // namespace shell::webkitgtk
