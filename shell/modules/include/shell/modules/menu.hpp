#pragma once
// Menus: trees of nodes that the menu module builds and changes, and what it
// asks of the windowing layer that shows them. Nodes are read and changed on
// the event loop's thread only, as windows are.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/channel.hpp"
#include "shell/modules/window_host.hpp"

namespace shell::modules {

// On the wire: "Menu", "Submenu", "MenuItem", "Check", "Icon", "Predefined".
enum class MenuKind { menu, submenu, item, check, icon, predefined };

std::string_view kind_name(MenuKind kind);
std::optional<MenuKind> kind_from_name(std::string_view name);

// What a predefined item does, under the desktop's standard title.
enum class StandardAction {
  separator,
  about,
  quit,
  close_window,
  undo,
  redo,
  cut,
  copy,
  paste,
  select_all,
  fullscreen,
  minimize,
  maximize,
  hide,                // every window of the application minimized
  bring_all_to_front,  // every window of the application raised
};

// A key with its modifiers. `key` is an X keysym name: "s", "F11", "Return".
struct Accelerator {
  bool control = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
  std::string key;
  friend bool operator==(const Accelerator&, const Accelerator&) = default;
};

// "CmdOrCtrl+Shift+S", "Alt+F4", "Ctrl+Plus": modifiers and one key joined by
// "+", any case. Fails with a text naming the part it cannot read.
base::Result<Accelerator> parse_accelerator(std::string_view text);

// How deep menus nest: a menu is one level, each submenu below it one more.
// Far above any real menu; freeing a menu and building its widgets go one
// level at a time, so this also bounds how deep they recurse.
inline constexpr std::size_t max_menu_levels = 100;

// How many items one menu holds over all its levels: the items of a menu bar
// or context menu, of its submenus, of theirs and so on (a submenu is one
// item of the menu that holds it). A shown menu has a widget for every item
// it holds, built and laid out on the event loop's thread: 1,000 items take
// about a quarter second to open.
inline constexpr std::size_t max_menu_items = 1000;

struct MenuNode {
  MenuKind kind = MenuKind::item;
  std::string id;
  // The title; "&" before a character marks its access key, "&&" is an "&".
  std::string text;
  bool enabled = true;
  bool checked = false;                                // check items
  std::optional<Accelerator> accelerator;              // items of every kind but menus, submenus and separators
  std::shared_ptr<const DecodedImage> icon;            // icon items, at most menu_icon_side pixels a side
  StandardAction action = StandardAction::separator;  // predefined items
  // Where activations go: the item's id as one message.
  std::optional<Channel> handler;
  std::vector<std::shared_ptr<MenuNode>> items;  // menus and submenus
  std::weak_ptr<MenuNode> parent;                // the menu or submenu that holds it

  bool is_container() const { return kind == MenuKind::menu || kind == MenuKind::submenu; }
};

// The side of the square a menu icon fits in, in pixels.
inline constexpr unsigned menu_icon_side = 16;

// `image` as a menu shows it: scaled down to fit menu_icon_side, keeping its
// shape; a smaller one as it is. Each pixel of the result averages at most 16
// by 16 pixels of its part of the image, evenly spread, so an image of any
// size scales in the same short time.
std::shared_ptr<const DecodedImage> menu_icon(std::shared_ptr<const DecodedImage> image);

// A predefined item under its standard title and key.
std::shared_ptr<MenuNode> predefined_item(StandardAction action);

// The shell's default menu bar: the product's menu (About, Quit), File, Edit,
// View, Window and an empty Help.
std::shared_ptr<MenuNode> default_menu(std::string_view product_name);

// An id for a node the page gave none.
std::string next_menu_id();

// Where a context menu opens: from the top left of the window's page, in
// logical or physical pixels.
struct MenuPosition {
  double x = 0;
  double y = 0;
  bool physical = false;
};

class MenuHost {
 public:
  virtual ~MenuHost() = default;

  // Shows `menu` as window `label`'s menu bar; answers the menu bar it
  // replaced (null: the window had none). Fails with "window not found: LABEL".
  virtual base::Result<std::shared_ptr<MenuNode>> set_window_menu(std::string_view label,
                                                                  std::shared_ptr<MenuNode> menu) = 0;
  // Shows `menu` as the menu bar of every window, also of windows opened
  // later; answers the application menu it replaced.
  virtual std::shared_ptr<MenuNode> set_app_menu(std::shared_ptr<MenuNode> menu) = 0;
  // Opens `menu` as a context menu in window `label`, at `at` or else at the
  // pointer, and tells `opened` once whether it opened, now or later. A
  // context menu that a newer one replaces before it could be seen counts
  // as opened. It belongs to `document`, the page that asked (null: none):
  // it closes when that document goes, and so it does when the document of
  // the window it opens in goes.
  using PopupDone = std::function<void(base::Status)>;
  virtual void popup(std::string_view label, std::shared_ptr<MenuNode> menu, std::optional<MenuPosition> at,
                     std::shared_ptr<ChannelHost> document, PopupDone opened) = 0;
  // What `node` shows changed: its text, enabled state, check, accelerator or icon.
  virtual void node_changed(const MenuNode& node) = 0;
  // The `count` items at `position` of menu or submenu `node` went in.
  virtual void items_inserted(const MenuNode& node, std::size_t position, std::size_t count) = 0;
  // `item` was taken out of menu or submenu `node`.
  virtual void item_removed(const MenuNode& node, const MenuNode& item) = 0;
};

}  // namespace shell::modules
