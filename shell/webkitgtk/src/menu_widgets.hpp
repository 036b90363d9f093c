#pragma once
// GTK widgets that show menu nodes. A node may be shown in several places at
// once (the application menu in every window, a context menu); every copy
// follows the node's changes. Loop thread only.

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/modules/menu.hpp"

namespace shell::webkitgtk {

class Desktop;

// Where a shown menu's items act.
struct MenuScope {
  Desktop* desktop = nullptr;
  std::string window_label;
  // The window's keys for a menu bar's accelerators; a context menu only shows them.
  GtkAccelGroup* keys = nullptr;
};

GtkWidget* new_menu_bar(const std::shared_ptr<modules::MenuNode>& menu, const std::shared_ptr<MenuScope>& scope);
GtkWidget* new_context_menu(const std::shared_ptr<modules::MenuNode>& menu, const std::shared_ptr<MenuScope>& scope);

// Brings every copy of `node` up to date with what it shows.
void refresh_item(const modules::MenuNode& node);
// Shows the `count` items at `position` of menu or submenu `node` in every copy of it.
void insert_items(const modules::MenuNode& node, std::size_t position, std::size_t count);
// Takes `item` out of every copy of menu or submenu `node`.
void remove_item(const modules::MenuNode& node, const modules::MenuNode& item);

// The title an item shows, "---" for a separator, and those of a menu shell's items.
std::string shown_title(GtkWidget* item);
std::vector<std::string> shown_titles(GtkWidget* shell);

}  // namespace shell::webkitgtk
