#pragma once
// The menus of the desktop's windows: the application menu, each window's
// menu bar above its page, and context menus. Loop thread only.

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "shell/modules/menu.hpp"

namespace shell::webkitgtk {

class Desktop;
struct DesktopWindow;

class DesktopMenus final : public modules::MenuHost, public std::enable_shared_from_this<DesktopMenus> {
 public:
  // `app_menu` is the menu bar of the windows the configuration opens until a page sets another.
  DesktopMenus(Desktop& desktop, std::shared_ptr<modules::MenuNode> app_menu);
  ~DesktopMenus() override;
  DesktopMenus(const DesktopMenus&) = delete;
  DesktopMenus& operator=(const DesktopMenus&) = delete;

  // A window has just been built: a configured window shows the application
  // menu; a window a page opened shows it only once a page has set one.
  void window_opened(DesktopWindow& window, bool configured);

  base::Result<std::shared_ptr<modules::MenuNode>> set_window_menu(std::string_view label,
                                                                   std::shared_ptr<modules::MenuNode> menu) override;
  std::shared_ptr<modules::MenuNode> set_app_menu(std::shared_ptr<modules::MenuNode> menu) override;
  void popup(std::string_view label, std::shared_ptr<modules::MenuNode> menu, std::optional<modules::MenuPosition> at,
             std::shared_ptr<ChannelHost> document, PopupDone opened) override;
  void node_changed(const modules::MenuNode& node) override;
  void items_inserted(const modules::MenuNode& node, std::size_t position, std::size_t count) override;
  void item_removed(const modules::MenuNode& node, const modules::MenuNode& item) override;

  // Closes the open context menu, if any, and lets its widgets go.
  void close_context_menu();

 private:
  void show(DesktopWindow& window, std::shared_ptr<modules::MenuNode> menu);
  void refit();

  Desktop& desktop_;
  std::shared_ptr<modules::MenuNode> app_menu_;
  bool app_menu_everywhere_ = false;
  // The documents a context menu belongs to: the page that asked for it and
  // the one its window shows. When either goes, the menu closes.
  using Document = std::weak_ptr<ChannelHost>;
  struct Owners {
    Document asking;
    Document shown;
    bool include(const Document& document) const;
  };
  // Runs on_document_gone once when `document` goes; each document is watched once.
  void watch(const std::shared_ptr<ChannelHost>& document);
  void on_document_gone(const Document& document);

  // The context menu asked for last, opened once the loop is idle: building
  // a long menu's widgets takes a while, and only the last of a run is seen.
  struct PendingPopup {
    std::string label;
    std::shared_ptr<modules::MenuNode> menu;
    double x = 0;  // in the surface the page is drawn on
    double y = 0;
    Owners owners;
    PopupDone opened;
  };
  void open_pending_popup();
  // Answers the pending popup, if any, as opened: a newer one or a close replaced it.
  void replace_pending_popup();
  // Closes the open context menu, if any, and leaves a pending popup be.
  void close_open_menu();

  // One context menu is open at a time: a new one closes it.
  GtkWidget* context_menu_ = nullptr;
  Owners context_menu_owners_;
  std::optional<PendingPopup> pending_popup_;
  guint pending_popup_source_ = 0;
  std::set<Document, std::owner_less<>> watched_;
};

}  // namespace shell::webkitgtk
