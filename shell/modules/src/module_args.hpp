#pragma once
// The arguments of every command of the shell's modules, one record per
// command (or per family of commands that take the same), with the keys the
// page sends. Invocation::read_args reads them, in the order declared here,
// and words every failure; a handler receives its record whole.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "shell/invocation.hpp"
#include "shell/modules/menu.hpp"
#include "shell/window_config.hpp"

namespace shell::modules {

// Window and web-view labels and event names hold letters, digits, `-`, `/`,
// `:` and `_`.
inline bool valid_label(std::string_view label) {
  return !label.empty() && std::all_of(label.begin(), label.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '/' || c == ':' || c == '_';
  });
}

// The value under `key` in a page's options object; none when it is absent or
// null, which leaves that option as it was.
inline const Json* given_option(const Json& options, std::string_view key) {
  auto it = options.find(key);
  return it == options.end() || it->is_null() ? nullptr : &*it;
}

// ---- "app" ----------------------------------------------------------------

struct DockArgs {
  bool visible = false;
};

// ---- "event" --------------------------------------------------------------

// Whom an emit is for: listeners registered for `label`, or every listener.
// On the wire a label, or {"kind": ..., "label": ...} where kind "Any" (or no
// label) means every listener.
struct EventTarget {
  std::optional<std::string> label;
};

// Event names are written as labels are.
base::Status event_name_rule(const std::string& name);

struct ListenArgs {
  std::string event;
  EventTarget target;
  Channel handler;
};

struct UnlistenArgs {
  std::string event;
  std::uint32_t event_id = 0;
};

struct EmitArgs {
  std::string event;
  Json payload;  // null when absent
};

struct EmitToArgs : EmitArgs {
  EventTarget target;
};

// ---- "window" and "webview" ------------------------------------------------

// The window or web view a command acts on; the caller's own when absent.
struct LabelArgs {
  std::optional<std::string> label;
};

struct FlagArgs : LabelArgs {
  bool value = false;
};

struct PointArgs {
  double x = 0;
  double y = 0;
};

struct ZoomArgs : LabelArgs {
  double value = 0;
};

struct CreateWindowArgs {
  WindowConfig options;
};

// ---- "path" ---------------------------------------------------------------

struct PathArgs {
  std::string path;
};

struct BasenameArgs : PathArgs {
  std::optional<std::string> ext;
};

struct PathsArgs {
  std::vector<std::string> paths;
};

struct DirectoryArgs {
  std::uint16_t directory = 0;  // the page's BaseDirectory number
  std::optional<std::string> path;
};

// ---- "image" and "resources" ---------------------------------------------

struct RidArgs {
  std::uint32_t rid = 0;
};

struct NewImageArgs {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct BytesArgs {
  std::vector<std::uint8_t> bytes;
};

// ---- "menu" ---------------------------------------------------------------

// The node a command acts on, by resource id, and by kind when given.
struct NodeArgs {
  std::uint32_t rid = 0;
  std::optional<std::string> kind;
};

struct NewNodeArgs {
  MenuKind kind = MenuKind::item;
  std::optional<Json> options;
  std::optional<Channel> handler;
};

// Items the page holds ([rid, kind]) or descriptions of new ones.
struct ItemsArgs : NodeArgs {
  Json items;
};

struct InsertArgs : ItemsArgs {
  std::uint32_t position = 0;
};

struct RemoveArgs : NodeArgs {
  Json item;  // [rid, kind]
};

struct RemoveAtArgs : NodeArgs {
  std::uint32_t position = 0;
};

struct GetArgs : NodeArgs {
  std::string id;
};

struct SetTextArgs : NodeArgs {
  std::string text;
};

struct SetEnabledArgs : NodeArgs {
  bool enabled = false;
};

struct SetCheckedArgs : NodeArgs {
  bool checked = false;
};

struct SetAcceleratorArgs : NodeArgs {
  std::optional<Accelerator> accelerator;  // none: the item has no accelerator
};

struct SetIconArgs : NodeArgs {
  std::optional<std::uint32_t> icon;  // an image's rid; none: no icon
};

// The window a menu shows in; the caller's own when absent.
struct WindowMenuArgs : NodeArgs {
  std::optional<std::string> window;
};

struct PopupArgs : WindowMenuArgs {
  std::optional<MenuPosition> at;  // none: at the pointer
};

}  // namespace shell::modules

namespace shell {

// Values with shapes of their own, read in the modules' sources.
template <>
struct JsonReader<modules::EventTarget> {
  static base::Result<modules::EventTarget> read(const Json& value, ReadContext);
};
template <>
struct JsonReader<WindowConfig> {
  static base::Result<WindowConfig> read(const Json& value, ReadContext);
};
template <>
struct JsonReader<modules::MenuKind> {
  static base::Result<modules::MenuKind> read(const Json& value, ReadContext);
};
template <>
struct JsonReader<modules::Accelerator> {
  static base::Result<modules::Accelerator> read(const Json& value, ReadContext);
};
template <>
struct JsonReader<modules::MenuPosition> {
  static base::Result<modules::MenuPosition> read(const Json& value, ReadContext);
};

#define DECLARE_ARGS(Type, ...)                                  \
  template <>                                                     \
  struct Record<modules::Type> {                                  \
    static constexpr std::string_view name = #Type;               \
    static constexpr auto fields = std::tuple{__VA_ARGS__};       \
  }

DECLARE_ARGS(DockArgs, field("visible", &modules::DockArgs::visible));

DECLARE_ARGS(ListenArgs, field("event", &modules::ListenArgs::event, &modules::event_name_rule),
              field("target", &modules::ListenArgs::target, keeps_default),
              field("handler", &modules::ListenArgs::handler));
DECLARE_ARGS(UnlistenArgs, field("event", &modules::UnlistenArgs::event, &modules::event_name_rule),
              field("eventId", &modules::UnlistenArgs::event_id));
DECLARE_ARGS(EmitArgs, field("event", &modules::EmitArgs::event, &modules::event_name_rule),
              field("payload", &modules::EmitArgs::payload, keeps_default));
DECLARE_ARGS(EmitToArgs, field("target", &modules::EmitToArgs::target, keeps_default),
              field("event", &modules::EmitToArgs::event, &modules::event_name_rule),
              field("payload", &modules::EmitToArgs::payload, keeps_default));

DECLARE_ARGS(LabelArgs, field("label", &modules::LabelArgs::label));
DECLARE_ARGS(FlagArgs, field("label", &modules::FlagArgs::label), field("value", &modules::FlagArgs::value));
DECLARE_ARGS(PointArgs, field("x", &modules::PointArgs::x), field("y", &modules::PointArgs::y));
DECLARE_ARGS(ZoomArgs, field("label", &modules::ZoomArgs::label), field("value", &modules::ZoomArgs::value));
DECLARE_ARGS(CreateWindowArgs, field("options", &modules::CreateWindowArgs::options));

DECLARE_ARGS(PathArgs, field("path", &modules::PathArgs::path));
DECLARE_ARGS(BasenameArgs, field("path", &modules::BasenameArgs::path), field("ext", &modules::BasenameArgs::ext));
DECLARE_ARGS(PathsArgs, field("paths", &modules::PathsArgs::paths));
DECLARE_ARGS(DirectoryArgs, field("directory", &modules::DirectoryArgs::directory),
              field("path", &modules::DirectoryArgs::path));

DECLARE_ARGS(RidArgs, field("rid", &modules::RidArgs::rid));
DECLARE_ARGS(NewImageArgs, field("rgba", &modules::NewImageArgs::rgba), field("width", &modules::NewImageArgs::width),
              field("height", &modules::NewImageArgs::height));
DECLARE_ARGS(BytesArgs, field("bytes", &modules::BytesArgs::bytes));

DECLARE_ARGS(NodeArgs, field("rid", &modules::NodeArgs::rid), field("kind", &modules::NodeArgs::kind));
DECLARE_ARGS(NewNodeArgs, field("kind", &modules::NewNodeArgs::kind), field("options", &modules::NewNodeArgs::options),
              field("handler", &modules::NewNodeArgs::handler));
DECLARE_ARGS(ItemsArgs, field("rid", &modules::ItemsArgs::rid), field("kind", &modules::ItemsArgs::kind),
              field("items", &modules::ItemsArgs::items));
DECLARE_ARGS(InsertArgs, field("position", &modules::InsertArgs::position), field("rid", &modules::InsertArgs::rid),
              field("kind", &modules::InsertArgs::kind), field("items", &modules::InsertArgs::items));
DECLARE_ARGS(RemoveArgs, field("rid", &modules::RemoveArgs::rid), field("kind", &modules::RemoveArgs::kind),
              field("item", &modules::RemoveArgs::item));
DECLARE_ARGS(RemoveAtArgs, field("rid", &modules::RemoveAtArgs::rid), field("kind", &modules::RemoveAtArgs::kind),
              field("position", &modules::RemoveAtArgs::position));
DECLARE_ARGS(GetArgs, field("rid", &modules::GetArgs::rid), field("kind", &modules::GetArgs::kind),
              field("id", &modules::GetArgs::id));
DECLARE_ARGS(SetTextArgs, field("rid", &modules::SetTextArgs::rid), field("kind", &modules::SetTextArgs::kind),
              field("text", &modules::SetTextArgs::text));
DECLARE_ARGS(SetEnabledArgs, field("rid", &modules::SetEnabledArgs::rid),
              field("kind", &modules::SetEnabledArgs::kind), field("enabled", &modules::SetEnabledArgs::enabled));
DECLARE_ARGS(SetCheckedArgs, field("rid", &modules::SetCheckedArgs::rid),
              field("kind", &modules::SetCheckedArgs::kind), field("checked", &modules::SetCheckedArgs::checked));
DECLARE_ARGS(SetAcceleratorArgs, field("rid", &modules::SetAcceleratorArgs::rid),
              field("kind", &modules::SetAcceleratorArgs::kind),
              field("accelerator", &modules::SetAcceleratorArgs::accelerator));
DECLARE_ARGS(SetIconArgs, field("rid", &modules::SetIconArgs::rid), field("kind", &modules::SetIconArgs::kind),
              field("icon", &modules::SetIconArgs::icon));
DECLARE_ARGS(WindowMenuArgs, field("rid", &modules::WindowMenuArgs::rid),
              field("kind", &modules::WindowMenuArgs::kind), field("window", &modules::WindowMenuArgs::window));
DECLARE_ARGS(PopupArgs, field("rid", &modules::PopupArgs::rid), field("kind", &modules::PopupArgs::kind),
              field("window", &modules::PopupArgs::window), field("at", &modules::PopupArgs::at));

#undef DECLARE_ARGS

}  // namespace shell
