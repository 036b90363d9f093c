/*
 * Builds the shell's core modules over recording fakes for windows, menus and one page document,
 * then invokes their commands synchronously and exposes what the fakes received. RecordingHost and
 * RecordingMenus append one short text line per host call to `calls`, so a test can compare the
 * exact sequence and the labels used. Channels keeps each delivered message per channel id until
 * close() runs the release callbacks modules registered. The fixture's members are initialised
 * before its constructor calls build(), which hands the host and menus to core_modules; a test may
 * call build() again to replace the app.
 */
#pragma once
// The shell's modules built over recording hosts, and calls into them as
// from one page document or several.

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/modules/modules.hpp"

namespace modules_test {

using shell::Json;
using namespace shell::modules;

// Reports one window and one webview, both labelled "main"; window queries answer "answer",
// webview queries echo their label, and the only failure is turning content protection on.
class RecordingHost final : public WindowHost {
 public:
  // One entry per query, action, flag or zoom call, in call order, such as "flag sub-window true";
  // the label shows which window a command resolved to.
  std::vector<std::string> calls;
  // Each config handed to create_webview_window, copied, so tests can check the defaults the
  // module filled in.
  std::vector<shell::WindowConfig> created;

  std::vector<std::string> window_labels() const override { return {"main"}; }
  std::vector<WebviewLabels> webviews() const override { return {{"main", "main"}}; }
  base::Result<Json> window_query(std::string_view label, WindowQuery) override {
    calls.push_back("query " + std::string(label));
    return Json("answer");
  }
  base::Status window_action(std::string_view label, WindowAction) override {
    calls.push_back("action " + std::string(label));
    return {};
  }
  base::Status set_window_flag(std::string_view label, WindowFlag flag, bool value) override {
    calls.push_back("flag " + std::string(label) + " " + (value ? "true" : "false"));
    // Fails only after recording, so the attempt still shows in `calls` while the command answers
    // with this message.
    if (flag == WindowFlag::content_protected && value) return base::fail("no content protection here");
    return {};
  }
  Json available_monitors() override { return Json::array(); }
  Json primary_monitor() override { return nullptr; }
  // Echoes the point as a two-element array, so a test sees x and y arrive in that order.
  Json monitor_from_point(double x, double y) override { return {x, y}; }
  base::Result<Json> cursor_position() override { return Json::object(); }
  base::Status create_webview_window(const shell::WindowConfig& window) override {
    created.push_back(window);
    return {};
  }
  base::Result<Json> webview_query(std::string_view label, WebviewQuery) override { return Json(label); }
  base::Status webview_action(std::string_view, WebviewAction) override { return {}; }
  base::Status set_webview_zoom(std::string_view label, double zoom) override {
    // Formats the factor as a JSON number, so a zoom of 1 is recorded as "zoom sub-view 1.0".
    calls.push_back("zoom " + std::string(label) + " " + Json(zoom).dump());
    return {};
  }
};

// One page document: collects the messages of each of its channels, in
// order, until it closes; then it refuses them and counts the attempts.
class Channels final : public shell::ChannelHost {
 public:
  // Per channel id, each delivered text parsed back to JSON, in delivery order.
  std::map<std::uint32_t, std::vector<Json>> messages;
  std::size_t refused = 0;
  base::Status deliver(std::uint32_t id, std::string text) override {
    if (closed_) {
      ++refused;
      return base::fail("the page of channel " + std::to_string(id) + " is closed");
    }
    messages[id].push_back(Json::parse(text));
    return {};
  }
  // A release registered after close runs at once, so a module that subscribes late still frees
  // what it holds.
  void on_close(std::function<void()> release) override {
    if (closed_)
      release();
    else
      releases_.push_back(std::move(release));
  }
  bool closed() const override { return closed_; }
  // The document goes.
  void close() {
    closed_ = true;
    // Moving the list out empties it, so a second close() runs no release twice.
    auto releases = std::move(releases_);
    for (auto& release : releases) release();
  }

 private:
  bool closed_ = false;
  std::vector<std::function<void()>> releases_;
};

// Keeps what the menu module asks to show, as the windowing layer would.
class RecordingMenus final : public MenuHost {
 public:
  std::vector<std::string> calls;
  // The menu set for each window label; std::less<> lets lookups use a string_view directly.
  std::map<std::string, std::shared_ptr<MenuNode>, std::less<>> window_menus;
  std::shared_ptr<MenuNode> app_menu;

  base::Result<std::shared_ptr<MenuNode>> set_window_menu(std::string_view label,
                                                          std::shared_ptr<MenuNode> menu) override {
    // This label fails before anything is recorded or stored, as for a window that does not exist.
    if (label == "missing") return base::fail("window not found: missing");
    calls.push_back("window " + std::string(label) + " " + menu->id);
    // std::exchange hands back the menu previously set for the label, null on the first call.
    return std::exchange(window_menus[std::string(label)], std::move(menu));
  }
  std::shared_ptr<MenuNode> set_app_menu(std::shared_ptr<MenuNode> menu) override {
    calls.push_back("app " + menu->id);
    return std::exchange(app_menu, std::move(menu));
  }
  void popup(std::string_view label, std::shared_ptr<MenuNode> menu, std::optional<MenuPosition> at,
             std::shared_ptr<shell::ChannelHost>, PopupDone opened) override {
    std::string call = "popup " + std::string(label) + " " + menu->id;
    // The position is recorded only when given, with " physical" appended when it is flagged.
    if (at) call += " " + std::to_string(at->x) + "," + std::to_string(at->y) + (at->physical ? " physical" : "");
    calls.push_back(call);
    // Reports the popup as opened at once, so popup calls finish before invoke returns.
    opened({});
  }
  void node_changed(const MenuNode& node) override { calls.push_back("changed " + node.id); }
  void items_inserted(const MenuNode& node, std::size_t position, std::size_t count) override {
    calls.push_back("inserted " + node.id + " " + std::to_string(position) + "+" + std::to_string(count));
  }
  void item_removed(const MenuNode& node, const MenuNode& item) override {
    calls.push_back("removed " + node.id + " " + item.id);
  }
};

class Modules : public ::testing::Test {
 protected:
  // Builds with no bundle type; a test that needs one calls build() again.
  Modules() { build(std::nullopt); }

  void build(std::optional<std::string> bundle_type) {
    shell::Builder builder;
    builder.core_modules(
        core_modules({"Product", "2.12.0", "com.example.app", host, nullptr, menus, std::move(bundle_type)}));
    app = std::move(*std::move(builder).build(std::make_shared<shell::AllowAll>(), 1));
  }

  shell::Answer call(const std::string& name, Json args = Json::object(),
                     shell::CallOrigin origin = {"sub-window", "sub-view", "quillora://localhost/"}) {
    // Calls run as from the fixture's single page document, so events for any channel land in
    // `channels->messages`.
    return call_from(channels, name, std::move(args), std::move(origin));
  }

  // A call from the page document `page`.
  shell::Answer call_from(const std::shared_ptr<Channels>& page, const std::string& name, Json args = Json::object(),
                          shell::CallOrigin origin = {"sub-window", "sub-view", "quillora://localhost/"}) {
    std::promise<shell::Answer> answer;
    app->invoke(name, std::move(args), std::move(origin), page,
                [&](shell::Answer a) { answer.set_value(std::move(a)); });
    // get() blocks until invoke's callback sets the answer, which keeps the by-reference capture
    // of the local promise valid as long as the callback fires once.
    return answer.get_future().get();
  }

  std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
  std::shared_ptr<RecordingMenus> menus = std::make_shared<RecordingMenus>();
  std::shared_ptr<Channels> channels = std::make_shared<Channels>();
  std::unique_ptr<shell::App> app;
};


// Gives "(no error)" for a successful answer, so an equality check on an error text fails with a
// readable message.
inline std::string error_of(const shell::Answer& answer) { return answer ? std::string("(no error)") : answer.error(); }

}  // namespace modules_test
