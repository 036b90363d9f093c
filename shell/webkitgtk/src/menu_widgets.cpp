/*
 * Builds GTK menu bars and context menus from MenuNode trees and keeps them in step as nodes
 * change. Each widget holds a shared_ptr to its node and to a MenuScope as GObject data, and is
 * entered into a process-wide registry keyed by node address until its "destroy" signal removes
 * it. refresh_item, insert_items and remove_item reach every widget showing a node through that
 * registry, so one node can be shown in several windows at once. A click goes back through the
 * scope: predefined items run a standard action on the scope's window, and the others send their
 * id to the node's handler.
 */
#include "menu_widgets.hpp"

#include <algorithm>
#include <unordered_map>

#include "desktop.hpp"

namespace shell::webkitgtk {

namespace {

using modules::MenuKind;
using modules::MenuNode;
using NodePtr = std::shared_ptr<MenuNode>;

// The node and scope data are owned by the widget and freed with it; the label and image keys
// point at children the item holds, and the bound key records the accelerator last registered.
constexpr const char* node_key = "quillora-menu-node";
constexpr const char* scope_key = "quillora-menu-scope";
constexpr const char* label_key = "quillora-menu-label";
constexpr const char* image_key = "quillora-menu-image";
constexpr const char* bound_key = "quillora-menu-bound-key";

// Every widget that shows a node: items by the node they show, menu shells
// by the menu or submenu whose items they hold.
struct Shown {
  // Multimaps, because the same node can be shown by several widgets, one per window or menu.
  std::unordered_multimap<const MenuNode*, GtkWidget*> items;
  std::unordered_multimap<const MenuNode*, GtkWidget*> shells;
};

// Built on first use and kept for the life of the process.
Shown& shown() {
  static Shown registry;
  return registry;
}

// Set while the shell changes a widget itself, so that a check item's
// "activate" from gtk_check_menu_item_set_active() is not taken for a click.
bool updating = false;

// Erases only this widget's entry; the other widgets showing the same node stay registered.
void forget(std::unordered_multimap<const MenuNode*, GtkWidget*>& map, const MenuNode* node, GtkWidget* widget) {
  auto [begin, end] = map.equal_range(node);
  for (auto it = begin; it != end; ++it)
    if (it->second == widget) {
      map.erase(it);
      return;
    }
}

MenuNode* node_of(GtkWidget* widget) {
  auto* held = static_cast<NodePtr*>(g_object_get_data(G_OBJECT(widget), node_key));
  return held ? held->get() : nullptr;
}

MenuScope* scope_of(GtkWidget* widget) {
  auto* held = static_cast<std::shared_ptr<MenuScope>*>(g_object_get_data(G_OBJECT(widget), scope_key));
  return held ? held->get() : nullptr;
}

// Ties `widget` to `node` and `scope` for as long as it lives.
void bind(GtkWidget* widget, const NodePtr& node, const std::shared_ptr<MenuScope>& scope, bool shell) {
  // Each new shared_ptr is deleted by GObject when the data is cleared, so the node and scope live
  // at least as long as the widget.
  g_object_set_data_full(G_OBJECT(widget), node_key, new NodePtr(node),
                         [](gpointer data) { delete static_cast<NodePtr*>(data); });
  g_object_set_data_full(G_OBJECT(widget), scope_key, new std::shared_ptr<MenuScope>(scope),
                         [](gpointer data) { delete static_cast<std::shared_ptr<MenuScope>*>(data); });
  (shell ? shown().shells : shown().items).emplace(node.get(), widget);
  // The flag passed as user data chooses which map the destroyed widget is erased from.
  g_signal_connect(widget, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer is_shell) {
                     if (MenuNode* n = node_of(w)) forget(is_shell ? shown().shells : shown().items, n, w);
                   }),
                   GINT_TO_POINTER(shell));
}

// "&" marks the access key on the page's side, "_" on GTK's.
std::string mnemonic(std::string_view text) {
  // For example, "&File" becomes "_File", "a_b" becomes "a__b", "R&&D" becomes "R&D", and a
  // trailing "&" is kept as it is.
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '_') {
      out += "__";
    } else if (c == '&' && i + 1 < text.size()) {
      out += text[i + 1] == '&' ? '&' : '_';
      if (text[i + 1] == '&') ++i;
    } else {
      out += c;
    }
  }
  return out;
}

struct BoundKey {
  guint key = 0;
  GdkModifierType modifiers{};
};

GdkModifierType modifiers_of(const modules::Accelerator& accelerator) {
  int mask = 0;
  if (accelerator.control) mask |= GDK_CONTROL_MASK;
  if (accelerator.shift) mask |= GDK_SHIFT_MASK;
  // Alt is taken as GDK's first modifier, GDK_MOD1_MASK.
  if (accelerator.alt) mask |= GDK_MOD1_MASK;
  if (accelerator.super) mask |= GDK_SUPER_MASK;
  return static_cast<GdkModifierType>(mask);
}

void show_accelerator(GtkWidget* item, GtkAccelLabel* label, const MenuNode& node, GtkAccelGroup* keys) {
  // A key name GDK does not know leaves key 0, so no accelerator is shown and any bound one is
  // removed.
  BoundKey wanted;
  if (node.accelerator) {
    const guint key = gdk_keyval_from_name(node.accelerator->key.c_str());
    if (key != GDK_KEY_VoidSymbol && key != 0) wanted = {key, modifiers_of(*node.accelerator)};
  }
  gtk_accel_label_set_accel(label, wanted.key, wanted.modifiers);
  // The label always shows the accelerator; a key is bound only when the scope has an accelerator
  // group.
  if (!keys) return;
  auto* bound = static_cast<BoundKey*>(g_object_get_data(G_OBJECT(item), bound_key));
  // An unchanged accelerator is left bound; a changed one is removed before the new one is added,
  // so the two are never bound at once.
  if (bound && bound->key == wanted.key && bound->modifiers == wanted.modifiers) return;
  if (bound && bound->key) gtk_widget_remove_accelerator(item, keys, bound->key, bound->modifiers);
  if (wanted.key) gtk_widget_add_accelerator(item, "activate", keys, wanted.key, wanted.modifiers, GTK_ACCEL_VISIBLE);
  g_object_set_data_full(G_OBJECT(item), bound_key, new BoundKey(wanted),
                         [](gpointer data) { delete static_cast<BoundKey*>(data); });
}

// A menu icon, which the menu module has scaled to the menu's size already.
GdkPixbuf* icon_pixbuf(const modules::DecodedImage& icon) {
  // An empty icon, one larger than menu_icon_side, or one with fewer bytes than width × height × 4
  // gives null, and show_look then clears the image.
  if (icon.width == 0 || icon.height == 0 || icon.width > modules::menu_icon_side ||
      icon.height > modules::menu_icon_side || icon.rgba.size() < std::size_t{icon.width} * icon.height * 4)
    return nullptr;
  // g_bytes_new copies the pixels, so the pixbuf does not depend on the node's vector; the row
  // stride is width × 4 with alpha.
  GBytes* bytes = g_bytes_new(icon.rgba.data(), std::size_t{icon.width} * icon.height * 4);
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                                static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
  g_bytes_unref(bytes);
  return pixbuf;
}

void show_look(GtkWidget* item, const MenuNode& node) {
  auto* label = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(item), label_key));
  if (!label) return;  // a separator
  gtk_label_set_text_with_mnemonic(GTK_LABEL(label), mnemonic(node.text).c_str());
  gtk_widget_set_sensitive(item, node.enabled);
  MenuScope* scope = scope_of(item);
  show_accelerator(item, GTK_ACCEL_LABEL(label), node, scope ? scope->keys : nullptr);
  if (node.kind == MenuKind::check && GTK_IS_CHECK_MENU_ITEM(item)) {
    // Held true while the state is set, so that the "activate" it emits is ignored by on_activate.
    updating = true;
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), node.checked);
    updating = false;
  }
  if (auto* image = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(item), image_key))) {
    GdkPixbuf* pixbuf = node.icon ? icon_pixbuf(*node.icon) : nullptr;
    if (pixbuf) {
      gtk_image_set_from_pixbuf(GTK_IMAGE(image), pixbuf);
      g_object_unref(pixbuf);
    } else {
      gtk_image_clear(GTK_IMAGE(image));
    }
  }
}

void on_activate(GtkMenuItem* widget, gpointer) {
  if (updating) return;
  MenuNode* node = node_of(GTK_WIDGET(widget));
  MenuScope* scope = scope_of(GTK_WIDGET(widget));
  if (!node || !scope) return;
  // GTK has already toggled the check item; its new state is written to the node and then shown on
  // every other copy.
  if (node->kind == MenuKind::check) {
    node->checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget));
    refresh_item(*node);
  }
  if (node->kind == MenuKind::predefined) {
    // The window is looked up by label at each click; if it has closed, nothing runs.
    if (DesktopWindow* window = scope->desktop->find(scope->window_label))
      run_standard_action(node->action, *window, scope->desktop->options());
    return;
  }
  // A page that has gone refuses the message; nothing else is to be done then.
  if (node->handler) (void)node->handler->send(Json(node->id));
}

void fill(GtkWidget* shell, const MenuNode& container, const std::shared_ptr<MenuScope>& scope);

GtkWidget* new_item(const NodePtr& node, const std::shared_ptr<MenuScope>& scope) {
  // A separator gets no label, no look and no activate handler.
  const bool separator = node->kind == MenuKind::predefined && node->action == modules::StandardAction::separator;
  GtkWidget* item = separator                        ? gtk_separator_menu_item_new()
                    : node->kind == MenuKind::check ? gtk_check_menu_item_new()
                                                     : gtk_menu_item_new();
  bind(item, node, scope, false);
  if (!separator) {
    GtkWidget* label = gtk_accel_label_new("");
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), item);
    // Set without a free function: the label is owned by the item as its child.
    g_object_set_data(G_OBJECT(item), label_key, label);
    if (node->kind == MenuKind::icon) {
      GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
      GtkWidget* image = gtk_image_new();
      g_object_set_data(G_OBJECT(item), image_key, image);
      gtk_box_pack_start(GTK_BOX(box), image, FALSE, FALSE, 0);
      gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
      gtk_container_add(GTK_CONTAINER(item), box);
    } else {
      gtk_container_add(GTK_CONTAINER(item), label);
    }
    show_look(item, *node);
  }
  if (node->kind == MenuKind::submenu) {
    // The submenu is registered as a shell of the same node, so insert_items and remove_item reach
    // its items too.
    GtkWidget* submenu = gtk_menu_new();
    bind(submenu, node, scope, true);
    fill(submenu, *node, scope);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
  } else if (!separator) {
    g_signal_connect(item, "activate", G_CALLBACK(on_activate), nullptr);
  }
  // Items are shown here, but new_menu_bar leaves the bar itself for its caller to show.
  gtk_widget_show_all(item);
  return item;
}

void fill(GtkWidget* shell, const MenuNode& container, const std::shared_ptr<MenuScope>& scope) {
  for (const auto& child : container.items) gtk_menu_shell_append(GTK_MENU_SHELL(shell), new_item(child, scope));
}

}  // namespace

std::string shown_title(GtkWidget* item) {
  auto* label = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(item), label_key));
  // Separators read as "---"; other titles keep GTK's mnemonic underscores.
  return label ? gtk_label_get_label(GTK_LABEL(label)) : "---";
}

GtkWidget* new_menu_bar(const std::shared_ptr<MenuNode>& menu, const std::shared_ptr<MenuScope>& scope) {
  GtkWidget* bar = gtk_menu_bar_new();
  bind(bar, menu, scope, true);
  fill(bar, *menu, scope);
  return bar;
}

GtkWidget* new_context_menu(const std::shared_ptr<MenuNode>& menu, const std::shared_ptr<MenuScope>& scope) {
  GtkWidget* popup = gtk_menu_new();
  bind(popup, menu, scope, true);
  fill(popup, *menu, scope);
  gtk_widget_show_all(popup);
  return popup;
}

void refresh_item(const MenuNode& node) {
  auto [begin, end] = shown().items.equal_range(&node);
  // The widgets are collected first and changed afterwards, so the registry is not walked while
  // GTK runs code for them.
  std::vector<GtkWidget*> copies;
  for (auto it = begin; it != end; ++it) copies.push_back(it->second);
  for (GtkWidget* item : copies) show_look(item, node);
}

void insert_items(const MenuNode& node, std::size_t position, std::size_t count) {
  // The node's items must already include the new ones: with 5 items, position 3 and count 2 pass,
  // while count 3 returns. Each new widget goes to its node's index, so each shell's children
  // follow the node's order.
  if (position > node.items.size() || count > node.items.size() - position) return;
  auto [begin, end] = shown().shells.equal_range(&node);
  std::vector<GtkWidget*> copies;
  for (auto it = begin; it != end; ++it) copies.push_back(it->second);
  for (GtkWidget* shell : copies) {
    auto* scope = static_cast<std::shared_ptr<MenuScope>*>(g_object_get_data(G_OBJECT(shell), scope_key));
    if (!scope) continue;
    for (std::size_t i = position; i < position + count; ++i)
      gtk_menu_shell_insert(GTK_MENU_SHELL(shell), new_item(node.items[i], *scope), static_cast<gint>(i));
  }
}

void remove_item(const MenuNode& node, const MenuNode& item) {
  auto [begin, end] = shown().items.equal_range(&item);
  std::vector<GtkWidget*> copies;
  // Only copies whose parent shows `node` are destroyed; their "destroy" handler removes them from
  // the registry.
  for (auto it = begin; it != end; ++it)
    if (GtkWidget* shell = gtk_widget_get_parent(it->second); shell && node_of(shell) == &node)
      copies.push_back(it->second);
  for (GtkWidget* copy : copies) gtk_widget_destroy(copy);
}

std::vector<std::string> shown_titles(GtkWidget* shell) {
  std::vector<std::string> titles;
  GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
  for (GList* child = children; child; child = child->next) titles.push_back(shown_title(GTK_WIDGET(child->data)));
  g_list_free(children);
  return titles;
}

bool click_menu_item(std::string_view window_label, std::string_view id) {
  GtkWidget* found = nullptr;
  for (const auto& [node, item] : shown().items) {
    MenuScope* scope = scope_of(item);
    if (node->id != id || !scope || scope->window_label != window_label) continue;
    // An item in an open menu comes before a copy of it in a closed one.
    if (!found || gtk_widget_get_mapped(item)) found = item;
  }
  if (!found) return false;
  GtkWidget* parent = gtk_widget_get_parent(found);
  // Activated through its shell, as a click would be, so the menu closes too.
  if (GTK_IS_MENU_SHELL(parent))
    gtk_menu_shell_activate_item(GTK_MENU_SHELL(parent), found, TRUE);
  else
    gtk_menu_item_activate(GTK_MENU_ITEM(found));
  return true;
}

std::vector<std::vector<std::string>> open_menus() {
  std::vector<std::vector<std::string>> menus;
  for (const auto& [node, shell] : shown().shells)
    if (GTK_IS_MENU(shell) && gtk_widget_get_mapped(shell)) menus.push_back(shown_titles(shell));
  return menus;
}

void close_menus() {
  std::vector<GtkWidget*> open;
  for (const auto& [node, shell] : shown().shells)
    if (gtk_widget_get_mapped(shell) || GTK_IS_MENU_BAR(shell)) open.push_back(shell);
  for (GtkWidget* shell : open) gtk_menu_shell_deactivate(GTK_MENU_SHELL(shell));
}

}  // namespace shell::webkitgtk
