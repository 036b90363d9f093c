// "menu": menus, submenus and items that a page builds and holds by resource
// id, shown as one window's menu bar, every window's, or a context menu.
// Activating an item sends its id on the page channel given when it was made.

#include <algorithm>
#include <array>
#include <set>
#include <utility>

#include "core_state.hpp"
#include "shell/command_table.hpp"

namespace shell::modules {

namespace {

using Node = std::shared_ptr<MenuNode>;
using K = MenuKind;

constexpr std::initializer_list<MenuKind> containers = {K::menu, K::submenu};
constexpr std::initializer_list<MenuKind> titled = {K::submenu, K::item, K::check, K::icon, K::predefined};
constexpr std::initializer_list<MenuKind> keyed = {K::item, K::check, K::icon, K::predefined};

std::string ticked(std::string_view text) { return "`" + std::string(text) + "`"; }

MenuHost* host(const Invocation& call) { return core_state(call)->options.menus.get(); }

base::Unexpected<std::string> no_host() { return base::fail(std::string("this shell shows no menus")); }

void changed(const Invocation& call, const MenuNode& node) {
  if (auto* menus = host(call)) menus->node_changed(node);
}

// What the page holds a node by: [rid, id], or [rid, id, kind].
Answer handed(const Invocation& call, const Node& node, bool with_kind) {
  auto state = core_state(call);
  state->track(call.document());
  std::lock_guard guard(state->lock);
  if (!state->alive(call.document())) return base::fail(std::string("the page that called has gone"));
  Json answer = {state->resources.hold(call.document(), node), node->id};
  if (with_kind) answer.push_back(kind_name(node->kind));
  return answer;
}

base::Result<Node> node_by_rid(const Invocation& call, std::uint32_t rid) {
  auto resource = find_resource(call, rid);
  if (!resource) return base::fail(std::move(resource).error());
  auto* node = std::get_if<Node>(&*resource);
  if (!node) return base::fail("resource id " + std::to_string(rid) + " is not a menu or menu item");
  return *node;
}

// The node the call names by `rid` (and, when given, `kind`), of a kind the command applies to.
base::Result<Node> target(const Invocation& call, std::initializer_list<MenuKind> applies_to) {
  auto rid = call.arg<std::uint32_t>("rid");
  if (!rid) return base::fail(std::move(rid).error());
  auto kind = call.arg<std::optional<std::string>>("kind");
  if (!kind) return base::fail(std::move(kind).error());
  auto node = node_by_rid(call, *rid);
  if (!node) return node;
  const auto actual = kind_name((*node)->kind);
  if (*kind && **kind != actual)
    return base::fail("resource id " + std::to_string(*rid) + " is a " + std::string(actual) + ", not a " + **kind);
  if (std::find(applies_to.begin(), applies_to.end(), (*node)->kind) == applies_to.end())
    return base::fail(ticked(call.command()) + " does not apply to a " + std::string(actual));
  return node;
}

// An item the page holds, given as [rid, kind].
base::Result<Node> referenced(const Invocation& call, const Json& pair) {
  auto rid = pair.is_array() && pair.size() == 2 && pair[1].is_string() ? read_json<std::uint32_t>(pair[0])
                                                                       : base::fail(std::string());
  if (!rid) return base::fail("an item the page holds is given as [rid, kind], not " + dump_compact(pair));
  auto node = node_by_rid(call, *rid);
  if (!node) return node;
  const auto actual = kind_name((*node)->kind);
  if (actual != pair[1].get<std::string>())
    return base::fail("resource id " + std::to_string(*rid) + " is a " + std::string(actual) + ", not a " +
                      pair[1].get<std::string>());
  return node;
}

// Items of the macOS application menu that act on other programs or on its
// services menu: on this desktop that is the window manager's business.
constexpr std::array<std::string_view, 3> macos_only = {"HideOthers", "ShowAll", "Services"};

constexpr std::array<std::pair<std::string_view, StandardAction>, 15> predefined_names = {{
    {"Separator", StandardAction::separator},
    {"About", StandardAction::about},
    {"Quit", StandardAction::quit},
    {"CloseWindow", StandardAction::close_window},
    {"Undo", StandardAction::undo},
    {"Redo", StandardAction::redo},
    {"Cut", StandardAction::cut},
    {"Copy", StandardAction::copy},
    {"Paste", StandardAction::paste},
    {"SelectAll", StandardAction::select_all},
    {"Fullscreen", StandardAction::fullscreen},
    {"Minimize", StandardAction::minimize},
    {"Maximize", StandardAction::maximize},
    {"Hide", StandardAction::hide},
    {"BringAllToFront", StandardAction::bring_all_to_front},
}};

// "Copy", or {"About": null}: a name alone or as the one key of an object.
base::Result<StandardAction> predefined_action(const Json& item) {
  std::string name;
  if (item.is_string())
    name = item.get<std::string>();
  else if (item.is_object() && item.size() == 1)
    name = item.begin().key();
  else
    return base::fail(std::string("option `item` names a predefined item: \"Copy\", or {\"About\": null}"));
  for (const auto& [known, action] : predefined_names)
    if (known == name) return action;
  if (std::find(macos_only.begin(), macos_only.end(), name) != macos_only.end())
    return base::fail("predefined item " + ticked(name) +
                      " acts on other programs from the macOS application menu; here that is the window manager's");
  return base::fail("unknown predefined item " + ticked(name));
}

template <class T>
base::Status option(const Json& options, std::string_view key, T& into) {
  auto it = options.find(key);
  if (it == options.end() || it->is_null()) return {};
  auto value = read_json<T>(*it);
  if (!value) return base::fail("option " + ticked(key) + ": " + value.error());
  into = std::move(*value);
  return {};
}

// Whether `container` may take `child`; `adding` holds the nodes this call adds already.
base::Status may_hold(const MenuNode& container, const Node& child, const std::set<const MenuNode*>& adding) {
  if (child->kind == K::menu) return base::fail(std::string("a Menu cannot go inside another menu; use a Submenu"));
  if (!child->parent.expired() || adding.contains(child.get()))
    return base::fail("menu item " + ticked(child->id) + " is in a menu already; remove it there first");
  for (const MenuNode* above = &container; above; above = above->parent.lock().get())
    if (above == child.get()) return base::fail("submenu " + ticked(child->id) + " cannot go inside itself");
  return {};
}

void place(const Node& container, std::size_t position, const std::vector<Node>& children) {
  for (const auto& child : children) child->parent = container;
  container->items.insert(container->items.begin() + static_cast<std::ptrdiff_t>(position), children.begin(),
                          children.end());
}

// Makes nodes from a page's descriptions. New items send their activations
// to `handler`.
class NodeMaker {
 public:
  NodeMaker(const Invocation& call, std::optional<Channel> handler) : call_(call), handler_(std::move(handler)) {}

  base::Result<Node> make(MenuKind kind, const Json& options) {
    if (!options.is_null() && !options.is_object()) return base::fail(std::string("options must be an object"));
    const Json& given = options.is_null() ? empty_ : options;
    Node node;
    if (kind == K::predefined) {
      auto item = given.find("item");
      if (item == given.end()) return base::fail(std::string("option `item` is required"));
      auto action = predefined_action(*item);
      if (!action) return base::fail(std::move(action).error());
      node = predefined_item(*action);
    } else {
      node = std::make_shared<MenuNode>();
      node->kind = kind;
      node->id = next_menu_id();
    }
    node->handler = handler_;
    std::optional<std::string> accelerator;
    std::optional<std::uint32_t> icon;
    base::Status steps[] = {option(given, "id", node->id),       option(given, "text", node->text),
                            option(given, "enabled", node->enabled), option(given, "checked", node->checked),
                            option(given, "accelerator", accelerator), option(given, "icon", icon)};
    for (auto& step : steps)
      if (!step) return base::fail(std::move(step).error());
    const bool needs_text = kind != K::menu && kind != K::predefined;
    if (needs_text && !given.contains("text")) return base::fail(std::string("option `text` is required"));
    if (accelerator) {
      auto parsed = parse_accelerator(*accelerator);
      if (!parsed) return base::fail("invalid accelerator " + ticked(*accelerator) + ": " + parsed.error());
      node->accelerator = std::move(*parsed);
    }
    if (icon) {
      auto image = held_image(call_, *icon);
      if (!image) return base::fail("option `icon`: " + image.error());
      node->icon = std::move(*image);
    }
    if (auto items = given.find("items"); items != given.end() && !items->is_null()) {
      if (!node->is_container()) return base::fail(std::string("only a Menu or a Submenu holds `items`"));
      auto children = elements(*node, *items);
      if (!children) return base::fail(std::move(children).error());
      place(node, 0, *children);
    }
    return node;
  }

  // The items a call adds to `container`: each an item the page holds,
  // [rid, kind], or the description of a new one.
  base::Result<std::vector<Node>> elements(const MenuNode& container, const Json& list) {
    if (!list.is_array()) return base::fail(std::string("`items` must be an array"));
    std::vector<Node> nodes;
    std::set<const MenuNode*> adding;
    for (const auto& element : list) {
      auto node = element.is_array() ? held(element) : make(inferred_kind(element), element);
      if (!node) return base::fail(std::move(node).error());
      if (auto allowed = may_hold(container, *node, adding); !allowed) return base::fail(std::move(allowed).error());
      adding.insert(node->get());
      nodes.push_back(std::move(*node));
    }
    return nodes;
  }

 private:
  // A description names its kind by what it holds: `item` a predefined item,
  // `items` a submenu, `checked` a check item, `icon` an icon item.
  static MenuKind inferred_kind(const Json& options) {
    if (!options.is_object()) return K::item;
    if (options.contains("item")) return K::predefined;
    if (options.contains("items")) return K::submenu;
    if (options.contains("checked")) return K::check;
    if (options.contains("icon")) return K::icon;
    return K::item;
  }

  base::Result<Node> held(const Json& pair) { return referenced(call_, pair); }

  const Invocation& call_;
  std::optional<Channel> handler_;
  const Json empty_ = Json::object();
};

Answer new_node(const Invocation& call) {
  auto kind_text = call.arg<std::string>("kind");
  if (!kind_text) return base::fail(std::move(kind_text).error());
  auto kind = kind_from_name(*kind_text);
  if (!kind)
    return base::fail("invalid args `kind` for command `new`: unknown kind " + ticked(*kind_text) +
                      ", expected one of `Menu`, `Submenu`, `MenuItem`, `Check`, `Icon`, `Predefined`");
  auto options = call.arg<std::optional<Json>>("options");
  if (!options) return base::fail(std::move(options).error());
  auto handler = call.arg<std::optional<Channel>>("handler");
  if (!handler) return base::fail(std::move(handler).error());
  auto node = NodeMaker(call, *handler).make(*kind, options->value_or(Json(nullptr)));
  if (!node) return base::fail("invalid args `options` for command `new`: " + node.error());
  return handed(call, *node, false);
}

// Adds the `items` argument at `position` (null: the end).
Answer add_items(const Invocation& call, std::optional<std::size_t> position) {
  auto container = target(call, containers);
  if (!container) return base::fail(std::move(container).error());
  auto items = call.arg<Json>("items");
  if (!items) return base::fail(std::move(items).error());
  const std::size_t size = (*container)->items.size();
  if (position && *position > size)
    return base::fail("position " + std::to_string(*position) + " is past the end of a menu of " +
                      std::to_string(size) + " items");
  // Items described here send their activations where the menu's own do.
  auto children = NodeMaker(call, (*container)->handler).elements(**container, *items);
  if (!children) return base::fail("invalid args `items` for command `" + std::string(call.command()) + "`: " +
                                   children.error());
  place(*container, position.value_or(size), *children);
  if (auto* menus = host(call)) menus->items_changed(**container);
  return Json(nullptr);
}

Answer append(const Invocation& call) { return add_items(call, std::nullopt); }
Answer prepend(const Invocation& call) { return add_items(call, 0); }

Answer insert(const Invocation& call) {
  auto position = call.arg<std::uint32_t>("position");
  if (!position) return base::fail(std::move(position).error());
  return add_items(call, *position);
}

void take_out(const Invocation& call, MenuNode& container, std::size_t index) {
  container.items[index]->parent.reset();
  container.items.erase(container.items.begin() + static_cast<std::ptrdiff_t>(index));
  if (auto* menus = host(call)) menus->items_changed(container);
}

Answer remove(const Invocation& call) {
  auto container = target(call, containers);
  if (!container) return base::fail(std::move(container).error());
  auto item = call.arg<Json>("item");
  if (!item) return base::fail(std::move(item).error());
  auto node = referenced(call, *item);
  if (!node) return base::fail("invalid args `item` for command `remove`: " + node.error());
  auto& items = (*container)->items;
  auto it = std::find(items.begin(), items.end(), *node);
  if (it == items.end()) return base::fail("menu item " + ticked((*node)->id) + " is not in this menu");
  take_out(call, **container, static_cast<std::size_t>(it - items.begin()));
  return Json(nullptr);
}

Answer remove_at(const Invocation& call) {
  auto container = target(call, containers);
  if (!container) return base::fail(std::move(container).error());
  auto position = call.arg<std::uint32_t>("position");
  if (!position) return base::fail(std::move(position).error());
  if (*position >= (*container)->items.size()) return Json(nullptr);
  Node removed = (*container)->items[*position];
  take_out(call, **container, *position);
  return handed(call, removed, true);
}

Answer items(const Invocation& call) {
  auto container = target(call, containers);
  if (!container) return base::fail(std::move(container).error());
  Json list = Json::array();
  for (const auto& item : (*container)->items) {
    auto entry = handed(call, item, true);
    if (!entry) return entry;
    list.push_back(std::move(*entry));
  }
  return list;
}

Answer get(const Invocation& call) {
  auto container = target(call, containers);
  if (!container) return base::fail(std::move(container).error());
  auto id = call.arg<std::string>("id");
  if (!id) return base::fail(std::move(id).error());
  for (const auto& item : (*container)->items)
    if (item->id == *id) return handed(call, item, true);
  return Json(nullptr);
}

Answer text(const Invocation& call) {
  auto node = target(call, titled);
  if (!node) return base::fail(std::move(node).error());
  return Json((*node)->text);
}

Answer set_text(const Invocation& call) {
  auto node = target(call, titled);
  if (!node) return base::fail(std::move(node).error());
  auto text = call.arg<std::string>("text");
  if (!text) return base::fail(std::move(text).error());
  (*node)->text = std::move(*text);
  changed(call, **node);
  return Json(nullptr);
}

Answer is_enabled(const Invocation& call) {
  auto node = target(call, titled);
  if (!node) return base::fail(std::move(node).error());
  return Json((*node)->enabled);
}

Answer set_enabled(const Invocation& call) {
  auto node = target(call, titled);
  if (!node) return base::fail(std::move(node).error());
  auto enabled = call.arg<bool>("enabled");
  if (!enabled) return base::fail(std::move(enabled).error());
  (*node)->enabled = *enabled;
  changed(call, **node);
  return Json(nullptr);
}

Answer set_accelerator(const Invocation& call) {
  auto node = target(call, keyed);
  if (!node) return base::fail(std::move(node).error());
  if ((*node)->kind == K::predefined && (*node)->action == StandardAction::separator)
    return base::fail(std::string("a separator has no accelerator"));
  auto text = call.arg<std::optional<std::string>>("accelerator");
  if (!text) return base::fail(std::move(text).error());
  std::optional<Accelerator> accelerator;
  if (*text) {
    auto parsed = parse_accelerator(**text);
    if (!parsed)
      return base::fail("invalid args `accelerator` for command `set_accelerator`: " + ticked(**text) + ": " +
                        parsed.error());
    accelerator = std::move(*parsed);
  }
  (*node)->accelerator = std::move(accelerator);
  changed(call, **node);
  return Json(nullptr);
}

Answer is_checked(const Invocation& call) {
  auto node = target(call, {K::check});
  if (!node) return base::fail(std::move(node).error());
  return Json((*node)->checked);
}

Answer set_checked(const Invocation& call) {
  auto node = target(call, {K::check});
  if (!node) return base::fail(std::move(node).error());
  auto checked = call.arg<bool>("checked");
  if (!checked) return base::fail(std::move(checked).error());
  (*node)->checked = *checked;
  changed(call, **node);
  return Json(nullptr);
}

Answer set_icon(const Invocation& call) {
  auto node = target(call, {K::icon});
  if (!node) return base::fail(std::move(node).error());
  auto icon = call.arg<std::optional<std::uint32_t>>("icon");
  if (!icon) return base::fail(std::move(icon).error());
  std::shared_ptr<const DecodedImage> image;
  if (*icon) {
    auto held = held_image(call, **icon);
    if (!held) return base::fail("invalid args `icon` for command `set_icon`: " + held.error());
    image = std::move(*held);
  }
  (*node)->icon = std::move(image);
  changed(call, **node);
  return Json(nullptr);
}

// {"x": 1, "y": 2} in logical pixels, or {"Logical": {...}} or {"Physical": {...}}.
base::Result<std::optional<MenuPosition>> position_arg(const Invocation& call) {
  auto at = call.arg<std::optional<Json>>("at");
  if (!at) return base::fail(std::move(at).error());
  if (!*at) return std::optional<MenuPosition>{};
  const Json* point = &**at;
  bool physical = false;
  if (point->is_object() && point->size() == 1 && (point->contains("Logical") || point->contains("Physical"))) {
    physical = point->contains("Physical");
    point = &point->begin().value();
  }
  auto number = [&](const char* key) -> const Json* {
    if (!point->is_object()) return nullptr;
    auto it = point->find(key);
    return it != point->end() && it->is_number() ? &*it : nullptr;
  };
  const Json* x = number("x");
  const Json* y = number("y");
  if (!x || !y)
    return base::fail(std::string("invalid args `at` for command `popup`: expected {\"x\", \"y\"}, or it inside "
                                  "{\"Logical\": ...} or {\"Physical\": ...}"));
  return std::optional<MenuPosition>(MenuPosition{x->get<double>(), y->get<double>(), physical});
}

base::Result<std::string> window_arg(const Invocation& call) {
  auto label = call.arg<std::optional<std::string>>("window");
  if (!label) return base::fail(std::move(label).error());
  return label->value_or(call.origin().window_label);
}

Answer popup(const Invocation& call) {
  auto menu = target(call, containers);
  if (!menu) return base::fail(std::move(menu).error());
  auto label = window_arg(call);
  if (!label) return base::fail(std::move(label).error());
  auto at = position_arg(call);
  if (!at) return base::fail(std::move(at).error());
  auto* menus = host(call);
  if (!menus) return no_host();
  if (auto shown = menus->popup(*label, *menu, *at); !shown) return base::fail(std::move(shown).error());
  return Json(nullptr);
}

// The menu a command replaced, which the page then holds: [rid, id], or null.
Answer replaced(const Invocation& call, const Node& previous) {
  if (!previous) return Json(nullptr);
  return handed(call, previous, false);
}

Answer set_as_app_menu(const Invocation& call) {
  auto menu = target(call, {K::menu});
  if (!menu) return base::fail(std::move(menu).error());
  auto* menus = host(call);
  if (!menus) return no_host();
  return replaced(call, menus->set_app_menu(*menu));
}

Answer set_as_window_menu(const Invocation& call) {
  auto menu = target(call, {K::menu});
  if (!menu) return base::fail(std::move(menu).error());
  auto label = window_arg(call);
  if (!label) return base::fail(std::move(label).error());
  auto* menus = host(call);
  if (!menus) return no_host();
  auto previous = menus->set_window_menu(*label, *menu);
  if (!previous) return base::fail(std::move(previous).error());
  return replaced(call, *previous);
}

Answer create_default(const Invocation& call) {
  return handed(call, default_menu(core_state(call)->options.product_name), false);
}

template <const char* menu_name>
Answer macos_only_menu(const Invocation& call) {
  return base::fail(ticked(call.command()) + ": the " + menu_name +
                    " menu belongs to the macOS application menu; GTK windows have no such menu");
}
constexpr char windows_menu[] = "Window";
constexpr char help_menu[] = "Help";

const CommandTable table{
    {"append", &append},
    {"create_default", &create_default},
    {"get", &get},
    {"insert", &insert},
    {"is_checked", &is_checked},
    {"is_enabled", &is_enabled},
    {"items", &items},
    {"new", &new_node},
    {"popup", &popup},
    {"prepend", &prepend},
    {"remove", &remove},
    {"remove_at", &remove_at},
    {"set_accelerator", &set_accelerator},
    {"set_as_app_menu", &set_as_app_menu},
    {"set_as_help_menu_for_nsapp", &macos_only_menu<help_menu>},
    {"set_as_window_menu", &set_as_window_menu},
    {"set_as_windows_menu_for_nsapp", &macos_only_menu<windows_menu>},
    {"set_checked", &set_checked},
    {"set_enabled", &set_enabled},
    {"set_icon", &set_icon},
    {"set_text", &set_text},
    {"text", &text},
};

}  // namespace

Plugin menu_module() {
  return {"menu", [](Invocation call) { return table.dispatch(std::move(call)); }, nullptr};
}

}  // namespace shell::modules
