// Menu nodes: kind names, accelerators, predefined items and the default menu bar.

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <utility>

#include "shell/modules/menu.hpp"

namespace shell::modules {

namespace {

// Each kind paired with the name pages write and read; kind_name and kind_from_name both scan this
// table, so a kind added here is known in both directions.
constexpr std::array<std::pair<MenuKind, std::string_view>, 6> kind_names = {{
    {MenuKind::menu, "Menu"},
    {MenuKind::submenu, "Submenu"},
    {MenuKind::item, "MenuItem"},
    {MenuKind::check, "Check"},
    {MenuKind::icon, "Icon"},
    {MenuKind::predefined, "Predefined"},
}};

// Each char goes to tolower as an unsigned char, so bytes above 127 never reach it as negative
// values, which would be undefined.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Key names a page may write, lower-cased, and their keysyms.
constexpr std::array<std::pair<std::string_view, std::string_view>, 40> named_keys = {{
    {"enter", "Return"},          {"return", "Return"},         {"tab", "Tab"},
    {"space", "space"},           {"backspace", "BackSpace"},   {"delete", "Delete"},
    {"del", "Delete"},            {"esc", "Escape"},            {"escape", "Escape"},
    {"insert", "Insert"},         {"home", "Home"},             {"end", "End"},
    {"pageup", "Page_Up"},        {"pagedown", "Page_Down"},    {"up", "Up"},
    {"down", "Down"},             {"left", "Left"},             {"right", "Right"},
    {"arrowup", "Up"},            {"arrowdown", "Down"},        {"arrowleft", "Left"},
    {"arrowright", "Right"},      {"plus", "plus"},             {"minus", "minus"},
    {"equal", "equal"},           {"comma", "comma"},           {"period", "period"},
    {"slash", "slash"},           {"backslash", "backslash"},   {"semicolon", "semicolon"},
    {"quote", "apostrophe"},      {"backquote", "grave"},       {"bracketleft", "bracketleft"},
    {"bracketright", "bracketright"}, {"printscreen", "Print"}, {"pause", "Pause"},
    {"numlock", "Num_Lock"},      {"scrolllock", "Scroll_Lock"}, {"capslock", "Caps_Lock"},
    {"menu", "Menu"},
}};

// Single-character keys that are not letters or digits, mapped to the same keysyms as their
// written names in named_keys: "Ctrl+," and "Ctrl+Comma" give the same accelerator.
constexpr std::array<std::pair<char, std::string_view>, 11> punctuation_keys = {{
    {',', "comma"},
    {'.', "period"},
    {'/', "slash"},
    {';', "semicolon"},
    {'\'', "apostrophe"},
    {'[', "bracketleft"},
    {']', "bracketright"},
    {'\\', "backslash"},
    {'-', "minus"},
    {'=', "equal"},
    {'`', "grave"},
}};

// A key as the desktop names it, or nullopt. One character is taken as it stands: a letter or
// digit is lower-cased ("S" gives "s"), other characters come from punctuation_keys. Longer names
// are lower-cased before any lookup, so "PageUp" and "pageup" match alike.
std::optional<std::string> keysym(std::string_view key) {
  if (key.size() == 1) {
    const unsigned char c = static_cast<unsigned char>(key[0]);
    if (std::isalnum(c)) return std::string(1, static_cast<char>(std::tolower(c)));
    for (const auto& [character, name] : punctuation_keys)
      if (character == key[0]) return std::string(name);
    return std::nullopt;
  }
  const std::string name = lower(key);
  for (const auto& [written, sym] : named_keys)
    if (written == name) return std::string(sym);
  // F1 to F24
  if (name.size() <= 3 && name[0] == 'f' && std::all_of(name.begin() + 1, name.end(), [](unsigned char c) { return std::isdigit(c); })) {
    // A one-character key returned above, so the name here has at least one char after the 'f',
    // and the size limit leaves one or two; all are digits, so stoi gets a plain number.
    const int number = std::stoi(name.substr(1));
    // The check on name[1] rejects a leading zero ("F0", "F05"); "f12" gives 12 and "F12", while
    // "F25" falls through to nullopt.
    if (number >= 1 && number <= 24 && name[1] != '0') return "F" + std::to_string(number);
  }
  // The names of the keyboard event codes: "KeyS", "Digit1".
  if (name.size() == 4 && name.starts_with("key") && std::isalpha(static_cast<unsigned char>(name[3])))
    return std::string(1, name[3]);
  // Since name is lower-cased, "KeyS" gives "s" and "Digit1" gives "1": the same keys as writing
  // "S" or "1".
  if (name.size() == 6 && name.starts_with("digit") && std::isdigit(static_cast<unsigned char>(name[5])))
    return std::string(1, name[5]);
  // parse_accelerator turns this into "not a key" for the last part and "not a modifier" for any
  // other.
  return std::nullopt;
}

// One row of the predefined items: the "&" in a title marks the letter that follows as the access
// key.
struct Standard {
  StandardAction action;
  std::string_view title;
  std::optional<Accelerator> accelerator;
};

// Editing keys stay with the web view, which handles them itself.
const std::array<Standard, 15>& standards() {
  // Built on the first call and kept; predefined_item copies the title and accelerator of the row
  // whose action matches.
  static const std::array<Standard, 15> table = {{
      {StandardAction::separator, "", std::nullopt},
      {StandardAction::about, "&About", std::nullopt},
      {StandardAction::quit, "&Quit", Accelerator{.control = true, .key = "q"}},
      {StandardAction::close_window, "&Close Window", Accelerator{.control = true, .key = "w"}},
      {StandardAction::undo, "&Undo", std::nullopt},
      {StandardAction::redo, "&Redo", std::nullopt},
      {StandardAction::cut, "Cu&t", std::nullopt},
      {StandardAction::copy, "&Copy", std::nullopt},
      {StandardAction::paste, "&Paste", std::nullopt},
      {StandardAction::select_all, "Select &All", std::nullopt},
      {StandardAction::fullscreen, "&Full Screen", Accelerator{.key = "F11"}},
      {StandardAction::minimize, "Mi&nimize", std::nullopt},
      {StandardAction::maximize, "Ma&ximize", std::nullopt},
      {StandardAction::hide, "&Hide", std::nullopt},
      {StandardAction::bring_all_to_front, "&Bring All to Front", std::nullopt},
  }};
  return table;
}

// Gives the node a fresh id and sets it as each item's parent before appending, so every item in
// `items` must not already be in a menu.
std::shared_ptr<MenuNode> container(MenuKind kind, std::string text,
                                    std::initializer_list<std::shared_ptr<MenuNode>> items) {
  auto node = std::make_shared<MenuNode>();
  node->kind = kind;
  node->id = next_menu_id();
  node->text = std::move(text);
  for (const auto& item : items) {
    item->parent = node;
    node->items.push_back(item);
  }
  return node;
}

// A product name as a title: its own "&"s are shown, not taken as access keys.
std::string literal_title(std::string_view text) {
  // Each "&" is doubled, so "A&B" becomes "A&&B" and shows as "A&B".
  std::string out;
  for (char c : text) {
    if (c == '&') out += '&';
    out += c;
  }
  return out;
}

}  // namespace

// An empty view for a kind that has no row in kind_names.
std::string_view kind_name(MenuKind kind) {
  for (const auto& [k, name] : kind_names)
    if (k == kind) return name;
  return {};
}

// The match is exact and case-sensitive: "menu" is not a kind, only "Menu" is.
std::optional<MenuKind> kind_from_name(std::string_view name) {
  for (const auto& [kind, n] : kind_names)
    if (n == name) return kind;
  return std::nullopt;
}

// Splits at each '+' and reads each part case-insensitively, as a modifier or else as the key.
// "CmdOrCtrl+Shift+S" sets control and shift with key "s". Repeating a modifier only sets its flag
// again.
base::Result<Accelerator> parse_accelerator(std::string_view text) {
  if (text.empty()) return base::fail(std::string("the accelerator is empty"));
  Accelerator accelerator;
  std::optional<std::string> key;
  std::size_t start = 0;
  for (;;) {
    // The part runs up to the next '+' or to the end.
    const auto plus = text.find('+', start);
    const std::string_view part = text.substr(start, plus == std::string_view::npos ? text.npos : plus - start);
    const bool last = plus == std::string_view::npos;
    // Catches "Ctrl++" and a trailing "Ctrl+", since the '+' key cannot be written as itself.
    if (part.empty()) return base::fail(std::string("an empty part between `+`s (write `Plus` for the + key)"));
    // Checked before the part is read, so a key is valid only as the last part: "S+Ctrl" fails
    // here.
    if (key) return base::fail("`" + *key + "` is followed by more keys; one key comes last");
    const std::string name = lower(part);
    if (name == "ctrl" || name == "control" || name == "cmdorctrl" || name == "commandorcontrol" ||
        name == "cmdorcontrol" || name == "commandorctrl")
      accelerator.control = true;
    else if (name == "shift")
      accelerator.shift = true;
    else if (name == "alt" || name == "option")
      accelerator.alt = true;
    else if (name == "super" || name == "cmd" || name == "command" || name == "meta")
      accelerator.super = true;
    else if (auto sym = keysym(part))
      key = *sym;
    else if (last)
      return base::fail("`" + std::string(part) + "` is not a key this desktop knows");
    else
      return base::fail("`" + std::string(part) + "` is not a modifier (Ctrl, CmdOrCtrl, Alt, Shift, Super)");
    if (last) break;
    start = plus + 1;
  }
  // Modifiers alone, such as "Ctrl+Shift", give no accelerator.
  if (!key) return base::fail(std::string("the accelerator names no key"));
  accelerator.key = std::move(*key);
  return accelerator;
}

// The atomic counter gives concurrent calls distinct ids; the first is "menu-item-1".
std::string next_menu_id() {
  static std::atomic<std::uint64_t> next{1};
  return "menu-item-" + std::to_string(next++);
}

// The node takes its text and accelerator from the standards row for `action`; a separator gets an
// empty title and no accelerator.
std::shared_ptr<MenuNode> predefined_item(StandardAction action) {
  auto node = std::make_shared<MenuNode>();
  node->kind = MenuKind::predefined;
  node->id = next_menu_id();
  node->action = action;
  for (const auto& standard : standards())
    if (standard.action == action) {
      node->text = std::string(standard.title);
      node->accelerator = standard.accelerator;
    }
  return node;
}

std::shared_ptr<MenuNode> default_menu(std::string_view product_name) {
  using A = StandardAction;
  // Close Window's key belongs to the File menu's item.
  auto close_from_window_menu = predefined_item(A::close_window);
  close_from_window_menu->accelerator.reset();
  // An untitled root menu with six submenus, the product's first. Each predefined_item call makes
  // a new node with its own id, so the two Close Window entries are separate nodes.
  return container(
      MenuKind::menu, "",
      {container(MenuKind::submenu, literal_title(product_name), {predefined_item(A::about), predefined_item(A::quit)}),
       container(MenuKind::submenu, "&File", {predefined_item(A::close_window)}),
       container(MenuKind::submenu, "&Edit",
                 {predefined_item(A::undo), predefined_item(A::redo), predefined_item(A::cut),
                  predefined_item(A::copy), predefined_item(A::paste), predefined_item(A::select_all)}),
       container(MenuKind::submenu, "&View", {predefined_item(A::fullscreen)}),
       container(MenuKind::submenu, "&Window",
                 {predefined_item(A::minimize), predefined_item(A::maximize), close_from_window_menu}),
       container(MenuKind::submenu, "&Help", {})});
}

}  // namespace shell::modules
