#pragma once
// The shell's GTK state: one object on the loop's thread that owns every window.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "navigation_guard.hpp"
#include "shell/answer_parts.hpp"
#include "shell/loop_queue.hpp"
#include "shell/page_calls.hpp"
#include "shell/page_document.hpp"
#include "shell/modules/menu.hpp"
#include "shell/modules/window_host.hpp"
#include "shell/webkitgtk/desktop.hpp"

namespace shell::webkitgtk {

class Desktop;
class DesktopMenus;

struct DesktopWindow {
  Desktop* desktop = nullptr;
  std::string label;  // the window's and its web view's
  GtkWindow* window = nullptr;
  GtkWidget* content = nullptr;    // the menu bar, if any, above the web view
  GtkWidget* menu_area = nullptr;  // holds the menu bar
  GtkWidget* menu_bar = nullptr;
  GtkAccelGroup* menu_keys = nullptr;       // the menu bar's accelerators
  std::shared_ptr<modules::MenuNode> menu;  // what the menu bar shows
  // The configured size is the page's: the window is this much taller.
  int menu_bar_height = 0;
  GdkGeometry page_limits{};  // min and max size of the page
  int page_limit_mask = 0;
  WebKitWebView* view = nullptr;
  // The document the web view shows: the host of its channels and the route
  // of its answers. Each new document of the main frame gets a new one.
  std::shared_ptr<PageDocument> document;
  // The document's long answers, which its page takes in parts.
  std::shared_ptr<AnswerParts> answer_parts = std::make_shared<AnswerParts>();
  // The road of the web view's calls to the application, made at the first call.
  std::unique_ptr<PageCalls> calls;
  bool maximizable = true;
  bool minimizable = true;
  bool always_on_top = false;
  bool fullscreen = false;
};

class Desktop final : public modules::WindowHost {
 public:
  Desktop(DesktopOptions options, std::vector<std::string> page_scripts);
  ~Desktop() override;

  // After the application is built; calls from pages go to it.
  void attach(App* app) { app_ = app; }

  // A window with one web view; `configured` for the windows the configuration opens.
  base::Status open_window(const WindowConfig& config, bool configured);
  DesktopWindow* find(std::string_view label);
  bool trusted(std::string_view origin) const { return navigation_guard_.trusted(origin); }

  // One call from the page in `window`, read away from the loop's thread;
  // `reply` is answered exactly once. `text` keeps the views of `call` alive.
  void on_page_call(DesktopWindow& window, const BridgeMessage& call, std::shared_ptr<const void> text,
                    WebKitScriptMessageReply* reply, JSCContext* context);
  // A part of a long call from the page in `window`; the call's last part comes to on_page_call.
  base::Status on_call_part(DesktopWindow& window, PageCallText part);
  void on_window_destroyed(DesktopWindow* window);

  // WindowHost
  std::vector<std::string> window_labels() const override;
  std::vector<modules::WebviewLabels> webviews() const override;
  base::Result<Json> window_query(std::string_view label, modules::WindowQuery query) override;
  base::Status window_action(std::string_view label, modules::WindowAction action) override;
  base::Status set_window_flag(std::string_view label, modules::WindowFlag flag, bool value) override;
  Json available_monitors() override;
  Json primary_monitor() override;
  Json monitor_from_point(double x, double y) override;
  base::Result<Json> cursor_position() override;
  base::Status create_webview_window(const WindowConfig& window) override;
  base::Result<Json> webview_query(std::string_view label, modules::WebviewQuery query) override;
  base::Status webview_action(std::string_view label, modules::WebviewAction action) override;
  base::Status set_webview_zoom(std::string_view label, double zoom) override;

  const DesktopOptions& options() const { return options_; }
  // The one route back to the loop's thread.
  const std::shared_ptr<LoopQueue>& loop() const { return loop_; }
  std::shared_ptr<DesktopMenus> menus() const { return menus_; }

 private:
  std::string page_url(const WindowUrl& url) const;
  // The road of `window`'s calls; none before the application is attached.
  PageCalls* calls(DesktopWindow& window);

  DesktopOptions options_;
  std::shared_ptr<LoopQueue> loop_;
  std::vector<std::string> page_scripts_;
  NavigationGuard navigation_guard_;
  App* app_ = nullptr;
  std::vector<std::unique_ptr<DesktopWindow>> windows_;  // in opening order
  std::shared_ptr<DesktopMenus> menus_;
};

// The scheme handler of the local origin, registered once on the default web context.
void register_local_origin(std::shared_ptr<const LocalOriginServer> server);

// What a predefined menu item does, in `window`.
void run_standard_action(modules::StandardAction action, DesktopWindow& window, const DesktopOptions& options);

// Accounts for a menu bar of `height` above `window`'s page: the window
// grows or shrinks by the change, so that its page keeps its size, and its
// size limits stay the page's.
void fit_menu_bar(DesktopWindow& window, int height);

// The URL pattern of an origin for WebKit's user-script allow lists (ports are not part of them).
std::string allow_pattern(std::string_view origin);

}  // namespace shell::webkitgtk
