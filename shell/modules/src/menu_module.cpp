// "menu": menus, submenus and items that a page builds and holds by resource
// id, shown as one window's menu bar, every window's, or a context menu.
// Activating an item sends its id on the page channel given when it was made.

#include <algorithm>
#include <array>
#include <set>
#include <unordered_map>
#include <utility>

#include "core_state.hpp"
#include "module_args.hpp"
#include "shell/command_args.hpp"
#include "shell/command_table.hpp"

namespace shell::modules {
namespace {

// What a page's description of a node may set; predefined items also name
// theirs with `item`.
struct NodeOptions {
  std::optional<std::string> id;
  std::optional<std::string> text;
  std::optional<bool> enabled;
  std::optional<bool> checked;
  std::optional<std::string> accelerator;
  std::optional<std::uint32_t> icon;  // an image's rid
};

}  // namespace
}  // namespace shell::modules

template <>
struct shell::Record<shell::modules::NodeOptions> {
  using O = modules::NodeOptions;
  static constexpr std::string_view name = "NodeOptions";
  static constexpr auto fields =
      std::tuple{field("id", &O::id),           field("text", &O::text), field("enabled", &O::enabled),
                 field("checked", &O::checked), field("accelerator", &O::accelerator),
                 field("icon", &O::icon)};
};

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
base::Result<Node> target(const Invocation& call, const NodeArgs& args, std::initializer_list<MenuKind> applies_to) {
  auto node = node_by_rid(call, args.rid);
  if (!node) return node;
  const auto actual = kind_name((*node)->kind);
  if (args.kind && *args.kind != actual)
    return base::fail("resource id " + std::to_string(args.rid) + " is a " + std::string(actual) + ", not a " +
                      *args.kind);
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

// A node's description as read_declared sees it: an option that is absent or
// null is left as the node has it.
struct OptionSource {
  const Json& options;

  const Json* find(std::string_view key) const { return given_option(options, key); }
  template <class M>
  base::Result<M> read(std::string_view key, const Json& value) const {
    auto read = read_json<M>(value);
    if (!read) return base::fail("option " + ticked(key) + ": " + read.error());
    return read;
  }
  std::string missing(std::string_view key) const { return "option " + ticked(key) + " is required"; }
};

// How many levels of menus `node` and what it holds make: none for an item.
std::size_t levels_within(const MenuNode& node) {
  std::size_t deepest = 0;
  std::vector<std::pair<const MenuNode*, std::size_t>> open;
  if (node.is_container()) open.emplace_back(&node, 1);
  while (!open.empty()) {
    const auto [container, level] = open.back();
    open.pop_back();
    deepest = std::max(deepest, level);
    for (const auto& child : container->items)
      if (child->is_container()) open.emplace_back(child.get(), level + 1);
  }
  return deepest;
}

// The levels from the top of the menu that holds `container` down to it, itself included.
std::size_t levels_above(const MenuNode& container) {
  std::size_t levels = 0;
  for (const MenuNode* above = &container; above; above = above->parent.lock().get()) ++levels;
  return levels;
}

// The items `node` holds over all its levels.
std::size_t items_within(const MenuNode& node) {
  std::size_t count = 0;
  std::vector<const MenuNode*> open{&node};
  while (!open.empty()) {
    const MenuNode* container = open.back();
    open.pop_back();
    count += container->items.size();
    for (const auto& child : container->items)
      if (child->is_container()) open.push_back(child.get());
  }
  return count;
}

// The menu or submenu at the top of the tree that holds `node`: the one menu it is part of.
const MenuNode& top_of(const MenuNode& node) {
  const MenuNode* top = &node;
  while (auto above = top->parent.lock()) top = above.get();
  return *top;
}

void place(const Node& container, std::size_t position, const std::vector<Node>& children) {
  for (const auto& child : children) child->parent = container;
  container->items.insert(container->items.begin() + static_cast<std::ptrdiff_t>(position), children.begin(),
                          children.end());
}

// Makes nodes from a page's descriptions for one call, which puts them into
// `destination` (null: a new node of their own). New items send their
// activations to `handler`.
class NodeMaker {
 public:
  NodeMaker(const Invocation& call, std::optional<Channel> handler, const MenuNode* destination = nullptr)
      : call_(call), handler_(std::move(handler)), destination_(destination) {}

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
    auto read = read_declared<NodeOptions>(OptionSource{given});
    if (!read) return base::fail(std::move(read).error());
    const NodeOptions& set = *read;
    if (set.id) node->id = *set.id;
    if (set.text) node->text = *set.text;
    if (set.enabled) node->enabled = *set.enabled;
    if (set.checked) node->checked = *set.checked;
    const bool needs_text = kind != K::menu && kind != K::predefined;
    if (needs_text && !given.contains("text")) return base::fail(std::string("option `text` is required"));
    if (set.accelerator) {
      auto parsed = parse_accelerator(*set.accelerator);
      if (!parsed) return base::fail("invalid accelerator " + ticked(*set.accelerator) + ": " + parsed.error());
      node->accelerator = std::move(*parsed);
    }
    if (set.icon) {
      auto image = held_image(call_, *set.icon);
      if (!image) return base::fail("option `icon`: " + image.error());
      node->icon = menu_icon(std::move(*image));
    }
    // Read where it stands: a copy at each level of a nested description would
    // copy everything below it again.
    if (const Json* items = given_option(given, "items")) {
      if (!node->is_container()) return base::fail(std::string("only a Menu or a Submenu holds `items`"));
      auto children = elements(*node, *items);
      if (!children) return base::fail(std::move(children).error());
      place(node, 0, *children);
    }
    if (node->is_container()) {
      std::size_t below = 0;
      for (const auto& child : node->items) below = std::max(below, levels_of(*child));
      levels_[node.get()] = 1 + below;
    }
    return node;
  }

  // A new node with the items `options` describes, if they fit in one menu.
  base::Result<Node> make_within_limit(MenuKind kind, const Json& options) {
    const Json* items = options.is_object() ? given_option(options, "items") : nullptr;
    if (items && (kind == K::menu || kind == K::submenu))
      if (auto fits = may_add(0, *items); !fits) return base::fail(std::move(fits).error());
    return make(kind, options);
  }

  // The items `list` adds to `container`, if the menu that holds it has room
  // for them.
  base::Result<std::vector<Node>> elements_within_limit(const MenuNode& container, const Json& list) {
    if (auto fits = may_add(items_within(top_of(container)), list); !fits) return base::fail(std::move(fits).error());
    return elements(container, list);
  }

  // The items a call adds to `container`: each an item the page holds,
  // [rid, kind], or the description of a new one.
  base::Result<std::vector<Node>> elements(const MenuNode& container, const Json& list) {
    if (!list.is_array()) return base::fail(std::string("`items` must be an array"));
    std::vector<Node> nodes;
    for (const auto& element : list) {
      auto node = element.is_array() ? held(element) : make(inferred_kind(element), element);
      if (!node) return base::fail(std::move(node).error());
      if (auto allowed = may_hold(container, **node); !allowed) return base::fail(std::move(allowed).error());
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

  // An item the page holds goes into one menu, and a submenu never below itself.
  base::Result<Node> held(const Json& pair) {
    auto node = referenced(call_, pair);
    if (!node) return node;
    const MenuNode* child = node->get();
    if (child->kind == K::menu) return base::fail(std::string("a Menu cannot go inside another menu; use a Submenu"));
    if (!child->parent.expired() || !held_.insert(child).second)
      return base::fail("menu item " + ticked(child->id) + " is in a menu already; remove it there first");
    for (const MenuNode* above = destination_; above; above = above->parent.lock().get())
      if (above == child) return base::fail("submenu " + ticked(child->id) + " cannot go inside itself");
    levels_[child] = levels_within(*child);
    return node;
  }

  // The items that `list` and the descriptions in it would add, at every
  // level; an item the page holds brings those it holds. What cannot be made
  // counts as one item: making it fails later with a text of its own.
  std::size_t described_items(const Json& list) const {
    std::size_t count = 0;
    std::vector<const Json*> open{&list};
    while (!open.empty()) {
      const Json* items = open.back();
      open.pop_back();
      if (!items->is_array()) continue;
      count += items->size();
      for (const auto& element : *items) {
        if (element.is_array()) {
          if (auto node = referenced(call_, element)) count += items_within(**node);
        } else if (inferred_kind(element) == K::submenu) {
          if (const Json* below = given_option(element, "items")) open.push_back(below);
        }
      }
    }
    return count;
  }

  // Whether the items that `list` describes fit in a menu that holds
  // `already` items; counted before any is made, so that a call past the
  // limit makes nothing.
  base::Status may_add(std::size_t already, const Json& list) const {
    const std::size_t items = already + described_items(list);
    if (items > max_menu_items)
      return base::fail("a menu holds at most " + std::to_string(max_menu_items) +
                        " items over all its levels; this would make " + std::to_string(items));
    return {};
  }

  // How many levels of menus `node`, made or named by this call, makes.
  std::size_t levels_of(const MenuNode& node) const {
    auto it = levels_.find(&node);
    return it == levels_.end() ? 0 : it->second;
  }

  // `child` below `container`. The containers this call makes have no place
  // yet: each counts from itself, and the tree they make is counted again
  // where it goes.
  base::Status may_hold(const MenuNode& container, const MenuNode& child) const {
    const std::size_t levels = levels_above(container) + levels_of(child);
    if (levels > max_menu_levels)
      return base::fail("menus nest at most " + std::to_string(max_menu_levels) + " levels; submenu " +
                        ticked(child.id) + " here would make " + std::to_string(levels));
    return {};
  }

  const Invocation& call_;
  std::optional<Channel> handler_;
  const MenuNode* destination_;
  std::set<const MenuNode*> held_;  // the items the page holds that this call adds, at any level
  std::unordered_map<const MenuNode*, std::size_t> levels_;
  const Json empty_ = Json::object();
};

Answer new_node(const Invocation& call, const NewNodeArgs& args) {
  static const Json none;
  auto node = NodeMaker(call, args.handler).make_within_limit(args.kind, args.options ? *args.options : none);
  if (!node) return base::fail("invalid args `options` for command `new`: " + node.error());
  return handed(call, *node, false);
}

// Adds the `items` argument at `position` (null: the end).
Answer add_items(const Invocation& call, const ItemsArgs& args, std::optional<std::size_t> position) {
  auto container = target(call, args, containers);
  if (!container) return base::fail(std::move(container).error());
  const std::size_t size = (*container)->items.size();
  if (position && *position > size)
    return base::fail("position " + std::to_string(*position) + " is past the end of a menu of " +
                      std::to_string(size) + " items");
  // Items described here send their activations where the menu's own do.
  NodeMaker maker(call, (*container)->handler, container->get());
  auto children = maker.elements_within_limit(**container, args.items);
  if (!children)
    return base::fail("invalid args `items` for command `" + std::string(call.command()) + "`: " + children.error());
  place(*container, position.value_or(size), *children);
  if (auto* menus = host(call)) menus->items_inserted(**container, position.value_or(size), children->size());
  return Json(nullptr);
}

Answer append(const Invocation& call, const ItemsArgs& args) { return add_items(call, args, std::nullopt); }
Answer prepend(const Invocation& call, const ItemsArgs& args) { return add_items(call, args, 0); }
Answer insert(const Invocation& call, const InsertArgs& args) { return add_items(call, args, args.position); }

void take_out(const Invocation& call, MenuNode& container, std::size_t index) {
  const Node item = container.items[index];
  item->parent.reset();
  container.items.erase(container.items.begin() + static_cast<std::ptrdiff_t>(index));
  if (auto* menus = host(call)) menus->item_removed(container, *item);
}

Answer remove(const Invocation& call, const RemoveArgs& args) {
  auto container = target(call, args, containers);
  if (!container) return base::fail(std::move(container).error());
  auto node = referenced(call, args.item);
  if (!node) return base::fail("invalid args `item` for command `remove`: " + node.error());
  auto& items = (*container)->items;
  auto it = std::find(items.begin(), items.end(), *node);
  if (it == items.end()) return base::fail("menu item " + ticked((*node)->id) + " is not in this menu");
  take_out(call, **container, static_cast<std::size_t>(it - items.begin()));
  return Json(nullptr);
}

Answer remove_at(const Invocation& call, const RemoveAtArgs& args) {
  auto container = target(call, args, containers);
  if (!container) return base::fail(std::move(container).error());
  if (args.position >= (*container)->items.size()) return Json(nullptr);
  Node removed = (*container)->items[args.position];
  take_out(call, **container, args.position);
  return handed(call, removed, true);
}

Answer items(const Invocation& call, const NodeArgs& args) {
  auto container = target(call, args, containers);
  if (!container) return base::fail(std::move(container).error());
  Json list = Json::array();
  for (const auto& item : (*container)->items) {
    auto entry = handed(call, item, true);
    if (!entry) return entry;
    list.push_back(std::move(*entry));
  }
  return list;
}

Answer get(const Invocation& call, const GetArgs& args) {
  auto container = target(call, args, containers);
  if (!container) return base::fail(std::move(container).error());
  for (const auto& item : (*container)->items)
    if (item->id == args.id) return handed(call, item, true);
  return Json(nullptr);
}

Answer text(const Invocation& call, const NodeArgs& args) {
  auto node = target(call, args, titled);
  if (!node) return base::fail(std::move(node).error());
  return Json((*node)->text);
}

Answer set_text(const Invocation& call, const SetTextArgs& args) {
  auto node = target(call, args, titled);
  if (!node) return base::fail(std::move(node).error());
  (*node)->text = args.text;
  changed(call, **node);
  return Json(nullptr);
}

Answer is_enabled(const Invocation& call, const NodeArgs& args) {
  auto node = target(call, args, titled);
  if (!node) return base::fail(std::move(node).error());
  return Json((*node)->enabled);
}

Answer set_enabled(const Invocation& call, const SetEnabledArgs& args) {
  auto node = target(call, args, titled);
  if (!node) return base::fail(std::move(node).error());
  (*node)->enabled = args.enabled;
  changed(call, **node);
  return Json(nullptr);
}

Answer set_accelerator(const Invocation& call, const SetAcceleratorArgs& args) {
  auto node = target(call, args, keyed);
  if (!node) return base::fail(std::move(node).error());
  if ((*node)->kind == K::predefined && (*node)->action == StandardAction::separator)
    return base::fail(std::string("a separator has no accelerator"));
  (*node)->accelerator = args.accelerator;
  changed(call, **node);
  return Json(nullptr);
}

Answer is_checked(const Invocation& call, const NodeArgs& args) {
  auto node = target(call, args, {K::check});
  if (!node) return base::fail(std::move(node).error());
  return Json((*node)->checked);
}

Answer set_checked(const Invocation& call, const SetCheckedArgs& args) {
  auto node = target(call, args, {K::check});
  if (!node) return base::fail(std::move(node).error());
  (*node)->checked = args.checked;
  changed(call, **node);
  return Json(nullptr);
}

Answer set_icon(const Invocation& call, const SetIconArgs& args) {
  auto node = target(call, args, {K::icon});
  if (!node) return base::fail(std::move(node).error());
  std::shared_ptr<const DecodedImage> image;
  if (args.icon) {
    auto held = held_image(call, *args.icon);
    if (!held) return base::fail("invalid args `icon` for command `set_icon`: " + held.error());
    image = menu_icon(std::move(*held));
  }
  (*node)->icon = std::move(image);
  changed(call, **node);
  return Json(nullptr);
}

std::string window_of(const Invocation& call, const WindowMenuArgs& args) {
  return args.window.value_or(call.origin().window_label);
}

// Answered once the menu has opened or could not: the window may open it
// after the calls already queued on its loop, so that a run of popups opens
// only the last.
void popup(Invocation call) {
  auto args = call.read_args<PopupArgs>();
  if (!args) return call.respond(base::fail(std::move(args).error()));
  auto menu = target(call, *args, containers);
  if (!menu) return call.respond(base::fail(std::move(menu).error()));
  auto* menus = host(call);
  if (!menus) return call.respond(no_host());
  auto answer = [responder = call.responder()](base::Status opened) {
    if (!opened) return responder.reject(std::move(opened).error());
    responder.resolve(Json(nullptr));
  };
  menus->popup(window_of(call, *args), *menu, args->at, call.document(), std::move(answer));
}

// The menu a command replaced, which the page then holds: [rid, id], or null.
Answer replaced(const Invocation& call, const Node& previous) {
  if (!previous) return Json(nullptr);
  return handed(call, previous, false);
}

Answer set_as_app_menu(const Invocation& call, const NodeArgs& args) {
  auto menu = target(call, args, {K::menu});
  if (!menu) return base::fail(std::move(menu).error());
  auto* menus = host(call);
  if (!menus) return no_host();
  return replaced(call, menus->set_app_menu(*menu));
}

Answer set_as_window_menu(const Invocation& call, const WindowMenuArgs& args) {
  auto menu = target(call, args, {K::menu});
  if (!menu) return base::fail(std::move(menu).error());
  auto* menus = host(call);
  if (!menus) return no_host();
  auto previous = menus->set_window_menu(window_of(call, args), *menu);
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
    {"append", &with_args<&append>},
    {"create_default", &create_default},
    {"get", &with_args<&get>},
    {"insert", &with_args<&insert>},
    {"is_checked", &with_args<&is_checked>},
    {"is_enabled", &with_args<&is_enabled>},
    {"items", &with_args<&items>},
    {"new", &with_args<&new_node>},
    {"popup", &popup},
    {"prepend", &with_args<&prepend>},
    {"remove", &with_args<&remove>},
    {"remove_at", &with_args<&remove_at>},
    {"set_accelerator", &with_args<&set_accelerator>},
    {"set_as_app_menu", &with_args<&set_as_app_menu>},
    {"set_as_help_menu_for_nsapp", &macos_only_menu<help_menu>},
    {"set_as_window_menu", &with_args<&set_as_window_menu>},
    {"set_as_windows_menu_for_nsapp", &macos_only_menu<windows_menu>},
    {"set_checked", &with_args<&set_checked>},
    {"set_enabled", &with_args<&set_enabled>},
    {"set_icon", &with_args<&set_icon>},
    {"set_text", &with_args<&set_text>},
    {"text", &with_args<&text>},
};

}  // namespace

Plugin menu_module() {
  return {"menu", [](Invocation call) { return table.dispatch(std::move(call)); }, nullptr};
}

}  // namespace shell::modules

namespace shell {

base::Result<modules::MenuKind> JsonReader<modules::MenuKind>::read(const Json& value, ReadContext ctx) {
  auto name = read_json<std::string>(value, ctx);
  if (!name) return base::fail(std::move(name).error());
  auto kind = modules::kind_from_name(*name);
  if (!kind)
    return base::fail("unknown kind `" + *name +
                      "`, expected one of `Menu`, `Submenu`, `MenuItem`, `Check`, `Icon`, `Predefined`");
  return *kind;
}

base::Result<modules::Accelerator> JsonReader<modules::Accelerator>::read(const Json& value, ReadContext ctx) {
  auto text = read_json<std::string>(value, ctx);
  if (!text) return base::fail(std::move(text).error());
  auto parsed = modules::parse_accelerator(*text);
  if (!parsed) return base::fail("`" + *text + "`: " + parsed.error());
  return parsed;
}

// {"x": 1, "y": 2} in logical pixels, or {"Logical": {...}} or {"Physical": {...}}.
base::Result<modules::MenuPosition> JsonReader<modules::MenuPosition>::read(const Json& value, ReadContext) {
  const Json* point = &value;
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
    return base::fail(
        std::string("expected {\"x\", \"y\"}, or it inside {\"Logical\": ...} or {\"Physical\": ...}"));
  return modules::MenuPosition{x->get<double>(), y->get<double>(), physical};
}

}  // namespace shell
