/*
 * Runs the desktop's windows: Desktop keeps a list of heap-held DesktopWindow records, each a
 * GtkWindow whose vertical box holds one WebKitWebView and, through DesktopMenus, a menu bar.
 * open_window builds the window, its bridge content manager and its first document, then wires GTK
 * signals that get the record's address as user data. That is why a destroyed window's record is
 * deleted on a later loop step rather than inside the signal. Page calls from the bridge enter
 * through on_page_call and on_call_part and go to a per-window PageCalls, made once the app
 * exists. Every answer returns through the window's current document. Positions and sizes handed
 * to the page are GTK logical pixels multiplied by the integer scale factor.
 */
#include "desktop.hpp"

#include <algorithm>

#include "desktop_menus.hpp"
#include "page_bridge.hpp"

namespace shell::webkitgtk {

namespace {

// A page-started window is never opened: windows come from the shell only.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// Channels and resources belong to one document: when the main frame commits
// a new one, the previous document's channels close and what it held goes.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // Only a committed main-frame load starts a new document; the started, redirected and finished
  // events leave the current one in place.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* window = static_cast<DesktopWindow*>(data);
  // The new document gets a fresh AnswerParts, so nothing held for the old document is shared with
  // it. std::exchange installs the new document before the old one is closed, so anything reading
  // window->document during that close already sees the new one.
  window->answer_parts = std::make_shared<AnswerParts>();
  auto previous =
      std::exchange(window->document, view_document(window->view, window->desktop->loop(), window->answer_parts));
  previous->close();
}

void on_destroy(GtkWidget*, gpointer data) {
  // Desktop unlinks and later deletes the record; this handler must not touch `window` after the
  // call.
  auto* window = static_cast<DesktopWindow*>(data);
  window->desktop->on_window_destroyed(window);
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  // The flag feeds full_screen's toggle and the is_fullscreen query; returning FALSE lets the
  // event reach other handlers too.
  static_cast<DesktopWindow*>(data)->fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  return FALSE;
}

Json position_json(double x, double y) { return {{"x", x}, {"y", y}}; }
Json size_json(double width, double height) { return {{"height", height}, {"width", width}}; }

// A null monitor gives JSON null, and a monitor without a model gives a null name. Geometry and
// work area are scaled by the monitor's own factor: a 1920x1080 logical monitor at scale 2 reports
// 3840x2160.
Json monitor_json(GdkMonitor* monitor) {
  if (!monitor) return Json(nullptr);
  GdkRectangle geometry, work;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return {{"name", model ? Json(model) : Json(nullptr)},
          {"position", position_json(geometry.x * scale, geometry.y * scale)},
          {"scaleFactor", scale},
          {"size", size_json(geometry.width * scale, geometry.height * scale)},
          {"workArea",
           {{"position", position_json(work.x * scale, work.y * scale)},
            {"size", size_json(work.width * scale, work.height * scale)}}}};
}

// The colour scheme the web view shows its page as `prefers-color-scheme`:
// dark under the prefer-dark setting, a theme named "…-dark", or a GTK_THEME
// that names one or its dark variant ("Adwaita:dark"); GTK applies GTK_THEME
// without changing the theme's name in the settings.
bool web_view_shows_dark(GtkSettings* settings) {
  gboolean prefer_dark = FALSE;
  char* theme_name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme_name, nullptr);
  // A missing theme name counts as not dark.
  const bool dark_name = theme_name && std::string_view(theme_name).ends_with("-dark");
  g_free(theme_name);
  const char* forced = g_getenv("GTK_THEME");
  const bool dark_forced =
      forced && (std::string_view(forced).ends_with(":dark") || std::string_view(forced).ends_with("-dark"));
  return prefer_dark || dark_name || dark_forced;
}

// Wraps the shared "window not found" message as a failed status, so every window method fails
// with the same text.
base::Status not_found(std::string_view label) { return base::fail(modules::window_not_found(label)); }

constexpr std::string_view not_running = "the application is not running yet";

}  // namespace

std::string allow_pattern(std::string_view origin) {
  auto scheme_end = origin.find("://");
  if (scheme_end == std::string_view::npos) return std::string(origin) + "/*";
  auto host = origin.substr(scheme_end + 3);
  host = host.substr(0, host.find(':'));
  return std::string(origin.substr(0, scheme_end + 3)) + std::string(host) + "/*";
}

// navigation_guard_ and menus_ read options_ after it has been moved into. That works only if
// options_ is declared before them, because members are initialised in declaration order, not in
// the order of this list.
Desktop::Desktop(DesktopOptions options, std::vector<std::string> page_scripts)
    : options_(std::move(options)),
      loop_(gtk_loop_queue()),
      page_scripts_(std::move(page_scripts)),
      navigation_guard_(options_.trusted_origins),
      menus_(std::make_shared<DesktopMenus>(*this, modules::default_menu(options_.product_name))) {}

Desktop::~Desktop() = default;

// A linear search that returns the first match, or nullptr. Labels are unique because open_window
// refuses a duplicate.
DesktopWindow* Desktop::find(std::string_view label) {
  for (auto& window : windows_)
    if (window->label == label) return window.get();
  return nullptr;
}

// External URLs are used exactly as given. An application path has every leading slash stripped
// and is joined to the local origin with one slash: "//index.html" becomes local_origin +
// "/index.html".
std::string Desktop::page_url(const WindowUrl& url) const {
  if (url.kind == WindowUrl::Kind::external) return url.value;
  std::string_view path = url.value;
  while (path.starts_with('/')) path.remove_prefix(1);
  return std::string(local_origin) + "/" + std::string(path);
}

// page_limits hold the page's own size limits, without the menu bar. Each call re-adds the current
// bar height to them: a minimum height of 400 with a 30-pixel bar sets a hint of 430. The window
// then grows or shrinks by the change in bar height, so the page keeps its size.
void fit_menu_bar(DesktopWindow& window, int height) {
  const int change = height - window.menu_bar_height;
  window.menu_bar_height = height;
  GdkGeometry limits = window.page_limits;
  if (window.page_limit_mask & GDK_HINT_MIN_SIZE) limits.min_height += height;
  if (window.page_limit_mask & GDK_HINT_MAX_SIZE) limits.max_height += height;
  if (window.page_limit_mask)
    gtk_window_set_geometry_hints(window.window, nullptr, &limits, static_cast<GdkWindowHints>(window.page_limit_mask));
  if (change == 0) return;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window.window));
  const GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
  // A maximized, fullscreen or tiled window's size is set by the window manager, so it is left
  // alone; the hints above still apply.
  if (state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED)) return;
  int width = 0, full_height = 0;
  gtk_window_get_size(window.window, &width, &full_height);
  // std::max keeps the requested height at least 1, even if the bar shrank more than the window's
  // height.
  gtk_window_resize(window.window, width, std::max(1, full_height + change));
}

base::Status Desktop::open_window(const WindowConfig& config, bool configured) {
  // Both refusals come before any GTK object exists, so a failed open leaves nothing behind.
  if (find(config.label)) return base::fail("a window labelled `" + config.label + "` already exists");
  if (config.content_protected)
    return base::fail("window `" + config.label + "`: content protection is not available on X11");

  auto owned = std::make_unique<DesktopWindow>();
  DesktopWindow& window = *owned;
  window.desktop = this;
  window.label = config.label;
  window.maximizable = config.maximizable;
  window.minimizable = config.minimizable;
  window.always_on_top = config.always_on_top;

  GtkWindow* gtk_window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  window.window = gtk_window;
  gtk_window_set_title(gtk_window, config.title.c_str());
  gtk_window_set_default_size(gtk_window, static_cast<int>(config.width), static_cast<int>(config.height));
  gtk_window_set_resizable(gtk_window, config.resizable);
  gtk_window_set_decorated(gtk_window, config.decorations);
  gtk_window_set_deletable(gtk_window, config.closable);
  gtk_window_set_keep_above(gtk_window, config.always_on_top);
  gtk_window_set_keep_below(gtk_window, config.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(gtk_window, config.skip_taskbar);
  gtk_window_set_accept_focus(gtk_window, config.focusable);
  gtk_window_set_focus_on_map(gtk_window, config.focus);
  if (config.visible_on_all_workspaces) gtk_window_stick(gtk_window);
  if (config.center) gtk_window_set_position(gtk_window, GTK_WIN_POS_CENTER);
  // The window is moved only when both coordinates are given; one alone is ignored.
  if (config.x && config.y) gtk_window_move(gtk_window, static_cast<int>(*config.x), static_cast<int>(*config.y));
  GdkGeometry& hints = window.page_limits;
  int& hint_mask = window.page_limit_mask;
  // Unset sides are filled in: 0 for a missing minimum, G_MAXSHORT for a missing maximum. The
  // hints are kept on the record so fit_menu_bar can re-add the menu bar's height.
  if (config.min_width || config.min_height) {
    hints.min_width = static_cast<int>(config.min_width.value_or(0));
    hints.min_height = static_cast<int>(config.min_height.value_or(0));
    hint_mask |= GDK_HINT_MIN_SIZE;
  }
  if (config.max_width || config.max_height) {
    hints.max_width = static_cast<int>(config.max_width.value_or(G_MAXSHORT));
    hints.max_height = static_cast<int>(config.max_height.value_or(G_MAXSHORT));
    hint_mask |= GDK_HINT_MAX_SIZE;
  }
  if (hint_mask) gtk_window_set_geometry_hints(gtk_window, nullptr, &hints, static_cast<GdkWindowHints>(hint_mask));
  if (config.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(gtk_window));
    // Without an RGBA visual on the screen, the window keeps its default visual; it is still made
    // app-paintable.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(GTK_WIDGET(gtk_window), visual);
    gtk_widget_set_app_paintable(GTK_WIDGET(gtk_window), TRUE);
  }

  WebKitUserContentManager* manager = bridge_content_manager(window, options_.trusted_origins, page_scripts_);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, !config.javascript_disabled);
  webkit_settings_set_enable_developer_extras(settings, config.devtools.value_or(false));
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Acceleration is switched off only when the option is explicitly false; unset leaves WebKit's
  // default here.
  if (!options_.hardware_acceleration.value_or(true))
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  WebKitWebContext* context = webkit_web_context_get_default();
  WebKitWebView* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", manager,
                                   "settings", settings, "is-ephemeral", config.incognito, nullptr));
  // Both objects were handed to the web view at construction, so the local references are dropped.
  g_object_unref(settings);
  g_object_unref(manager);
  window.view = view;
  // This document serves until the first committed load, after which on_load_changed replaces it
  // on each commit.
  window.document = view_document(view, loop_, window.answer_parts);
  if (config.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  } else if (config.background_color) {
    const auto& c = *config.background_color;
    // Channels of 0–255 become GDK's 0–1 range: 255,128,0,255 gives 1.0, about 0.502, 0 and 1.0.
    GdkRGBA color{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
    webkit_web_view_set_background_color(view, &color);
  }
  // Every handler gets &window, which stays valid because the record lives on the heap and is
  // deleted only after the destroy signal.
  g_signal_connect(view, "create", G_CALLBACK(on_create), &window);
  navigation_guard_.guard(view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &window);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  window.content = box;
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(gtk_window), box);
  g_signal_connect(gtk_window, "destroy", G_CALLBACK(on_destroy), &window);
  g_signal_connect(gtk_window, "window-state-event", G_CALLBACK(on_window_state), &window);

  // The record joins windows_ before the menus and the first load, so find(label) already sees it
  // from their callbacks.
  windows_.push_back(std::move(owned));
  menus_->window_opened(window, configured);
  webkit_web_view_load_uri(view, page_url(config.url).c_str());
  // Only the box is shown here. The window appears only when config.visible, with maximize and
  // fullscreen requested before that.
  gtk_widget_show_all(box);
  if (config.maximized) gtk_window_maximize(gtk_window);
  if (config.fullscreen) gtk_window_fullscreen(gtk_window);
  if (config.visible) gtk_widget_show(GTK_WIDGET(gtk_window));
  return {};
}

void Desktop::on_window_destroyed(DesktopWindow* window) {
  // The document is closed first, so nothing more is delivered to a page whose view is going away.
  window->document->close();
  auto it = std::find_if(windows_.begin(), windows_.end(), [&](const auto& w) { return w.get() == window; });
  // The window record may still be on the stack of a signal that is running; let it go afterwards.
  if (it != windows_.end()) {
    auto* released = it->release();
    windows_.erase(it);
    loop_->post([released] { delete released; });
  }
  // Closing the last window ends gtk_main, which is how run returns after the final window.
  if (windows_.empty()) gtk_main_quit();
}

// PageCalls is made on first use, and only once app_ exists. Before that this returns nullptr,
// which the callers answer with not_running.
PageCalls* Desktop::calls(DesktopWindow& window) {
  if (!app_) return nullptr;
  if (!window.calls) window.calls = std::make_unique<PageCalls>(*app_, loop_);
  return window.calls.get();
}

void Desktop::on_page_call(DesktopWindow& window, const BridgeMessage& call, std::shared_ptr<const void> text,
                           WebKitScriptMessageReply* reply, JSCContext* context) {
  // Every answer, a refusal too, takes the document's one route back.
  auto sink = reply_sink(reply, context, window.document, window.answer_parts);
  PageCalls* road = calls(window);
  // Even this early refusal goes back through the sink, and so through the document's route.
  if (!road) return sink(base::fail(std::string(not_running)));
  // Commands are allowed only from the top-level frame of a trusted origin. The window label
  // serves as the webview label too, since each window holds one view.
  PageStamp stamp{call.is_top && trusted(call.origin), {window.label, window.label, std::string(call.href)}};
  road->send({std::move(text), call.call}, call.parts_before, std::move(stamp), window.document, std::move(sink));
}

base::Status Desktop::on_call_part(DesktopWindow& window, PageCallText part) {
  PageCalls* road = calls(window);
  if (!road) return base::fail(std::string(not_running));
  // Parts are held against the current document, so parts sent before a reload cannot join a call
  // from the new document.
  road->hold_part(std::move(part), window.document);
  return {};
}

// Labels come in the order the windows were opened.
std::vector<std::string> Desktop::window_labels() const {
  std::vector<std::string> labels;
  for (const auto& window : windows_) labels.push_back(window->label);
  return labels;
}

std::vector<modules::WebviewLabels> Desktop::webviews() const {
  std::vector<modules::WebviewLabels> views;
  // Each web view carries its window's label.
  for (const auto& window : windows_) views.push_back({window->label, window->label});
  return views;
}

base::Result<Json> Desktop::window_query(std::string_view label, modules::WindowQuery query) {
  DesktopWindow* window = find(label);
  if (!window) return base::fail(not_found(label).error());
  GtkWindow* w = window->window;
  GtkWidget* widget = GTK_WIDGET(w);
  GdkWindow* gdk = gtk_widget_get_window(widget);
  const int scale = gtk_widget_get_scale_factor(widget);
  // A window without a GdkWindow yet (not realized) reads as having no state flags set, and its
  // positions read as 0.
  const GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
  using Q = modules::WindowQuery;
  switch (query) {
    // The inner area is the page's, below the menu bar.
    case Q::inner_position: {
      int x = 0, y = 0;
      if (gdk) gdk_window_get_origin(gdk, &x, &y);
      // The page starts below the menu bar: with an origin y of 100, a 30-pixel bar and scale 2,
      // the answer is y = 260.
      return position_json(x * scale, (y + window->menu_bar_height) * scale);
    }
    case Q::outer_position: {
      GdkRectangle frame{};
      if (gdk) gdk_window_get_frame_extents(gdk, &frame);
      return position_json(frame.x * scale, frame.y * scale);
    }
    case Q::inner_size: {
      int width = 0, height = 0;
      gtk_window_get_size(w, &width, &height);
      // The menu bar's height is taken off the window height, never going below 0.
      return size_json(width * scale, std::max(0, height - window->menu_bar_height) * scale);
    }
    case Q::outer_size: {
      GdkRectangle frame{};
      if (gdk) gdk_window_get_frame_extents(gdk, &frame);
      return size_json(frame.width * scale, frame.height * scale);
    }
    case Q::scale_factor:
      return Json(scale);
    case Q::title: {
      const char* title = gtk_window_get_title(w);
      return Json(title ? title : "");
    }
    case Q::theme:
      return Json(web_view_shows_dark(gtk_widget_get_settings(GTK_WIDGET(window->view))) ? "dark" : "light");
    case Q::is_fullscreen:
      // Either the recorded flag or the current GDK state counts as fullscreen.
      return Json(window->fullscreen || (state & GDK_WINDOW_STATE_FULLSCREEN));
    case Q::is_minimized:
      return Json((state & GDK_WINDOW_STATE_ICONIFIED) != 0);
    case Q::is_maximized:
      return Json(gtk_window_is_maximized(w) != FALSE);
    case Q::is_focused:
      return Json(gtk_window_is_active(w) != FALSE);
    case Q::is_decorated:
      return Json(gtk_window_get_decorated(w) != FALSE);
    case Q::is_resizable:
      return Json(gtk_window_get_resizable(w) != FALSE);
    case Q::is_maximizable:
      // This matches toggle_maximize, which acts only when the window is both maximizable and
      // resizable.
      return Json(window->maximizable && gtk_window_get_resizable(w));
    case Q::is_minimizable:
      return Json(window->minimizable);
    case Q::is_closable:
      return Json(gtk_window_get_deletable(w) != FALSE);
    case Q::is_visible:
      return Json(gtk_widget_get_visible(widget) != FALSE);
    case Q::is_enabled:
      return Json(gtk_widget_is_sensitive(widget) != FALSE);
    case Q::is_always_on_top:
      return Json(window->always_on_top);
    case Q::current_monitor: {
      GdkDisplay* display = gdk_display_get_default();
      return gdk ? monitor_json(gdk_display_get_monitor_at_window(display, gdk)) : Json(nullptr);
    }
  }
  // Reached only for a query value not listed in the switch.
  return Json(nullptr);
}

base::Status Desktop::window_action(std::string_view label, modules::WindowAction action) {
  DesktopWindow* window = find(label);
  if (!window) return not_found(label);
  GtkWindow* w = window->window;
  using A = modules::WindowAction;
  switch (action) {
    case A::show:
      gtk_widget_show(GTK_WIDGET(w));
      break;
    case A::hide:
      gtk_widget_hide(GTK_WIDGET(w));
      break;
    case A::close: {
      std::string target(label);
      // Once the current GTK callback has returned: a window is never
      // destroyed inside one of its own web view's signals.
      loop_->post([this, target] {
        DesktopWindow* still = find(target);
        if (!still) return;
        // An open context menu holds GTK's grab, under which no window closes.
        menus_->close_context_menu();
        gtk_window_close(still->window);
      });
      break;
    }
    case A::toggle_maximize:
      // A window that is not maximizable or not resizable is left as it is, and the call still
      // succeeds.
      if (!window->maximizable || !gtk_window_get_resizable(w)) break;
      if (gtk_window_is_maximized(w))
        gtk_window_unmaximize(w);
      else
        gtk_window_maximize(w);
      break;
  }
  return {};
}

base::Status Desktop::set_window_flag(std::string_view label, modules::WindowFlag flag, bool value) {
  DesktopWindow* window = find(label);
  if (!window) return not_found(label);
  switch (flag) {
    // Turning protection on always fails on X11; turning it off succeeds with nothing to do.
    case modules::WindowFlag::content_protected:
      if (value)
        return base::fail(
            "set_content_protected: X11 cannot keep a window out of screen capture; the window stays capturable");
      return {};
    case modules::WindowFlag::skip_taskbar:
      gtk_window_set_skip_taskbar_hint(window->window, value);
      return {};
  }
  return {};
}

Json Desktop::available_monitors() {
  GdkDisplay* display = gdk_display_get_default();
  Json list = Json::array();
  // Monitors are listed in GDK's order, each described as in monitor_json.
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
    list.push_back(monitor_json(gdk_display_get_monitor(display, i)));
  return list;
}

Json Desktop::primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  // X11 desktops treat the first monitor as the primary one when none is marked.
  if (!primary && gdk_display_get_n_monitors(display) > 0) primary = gdk_display_get_monitor(display, 0);
  return monitor_json(primary);
}

// The point is in physical pixels and is compared with each monitor's geometry scaled by that
// monitor's own factor. Right and bottom edges are exclusive, the first match wins, and no match
// gives null.
Json Desktop::monitor_from_point(double x, double y) {
  GdkDisplay* display = gdk_display_get_default();
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle g;
    gdk_monitor_get_geometry(monitor, &g);
    const int s = gdk_monitor_get_scale_factor(monitor);
    if (x >= g.x * s && x < (g.x + g.width) * s && y >= g.y * s && y < (g.y + g.height) * s)
      return monitor_json(monitor);
  }
  return Json(nullptr);
}

base::Result<Json> Desktop::cursor_position() {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return base::fail("this display has no pointer");
  // GDK answers in logical pixels, with fractions where the scale divides a
  // physical pixel; every other position here is physical.
  double x = 0, y = 0;
  gdk_device_get_position_double(pointer, nullptr, &x, &y);
  // The monitor is found at the truncated logical point; without one, the scale is taken as 1.
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, static_cast<int>(x), static_cast<int>(y));
  const int scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
  return position_json(x * scale, y * scale);
}

// Windows made at run time pass configured = false to the menus, unlike those opened at start-up.
base::Status Desktop::create_webview_window(const WindowConfig& window) { return open_window(window, false); }

base::Result<Json> Desktop::webview_query(std::string_view label, modules::WebviewQuery query) {
  DesktopWindow* window = find(label);
  if (!window) return base::fail(modules::webview_not_found(label));
  GtkWidget* view = GTK_WIDGET(window->view);
  GtkAllocation allocation;
  gtk_widget_get_allocation(view, &allocation);
  const int scale = gtk_widget_get_scale_factor(view);
  // Any query other than position answers the size.
  if (query == modules::WebviewQuery::position) return position_json(allocation.x * scale, allocation.y * scale);
  return size_json(allocation.width * scale, allocation.height * scale);
}

base::Status Desktop::webview_action(std::string_view label, modules::WebviewAction action) {
  DesktopWindow* window = find(label);
  if (!window) return base::fail(modules::webview_not_found(label));
  GtkWidget* view = GTK_WIDGET(window->view);
  using A = modules::WebviewAction;
  switch (action) {
    case A::show:
      gtk_widget_show(view);
      break;
    case A::hide:
      gtk_widget_hide(view);
      break;
    // A window holds exactly one web view, so closing the web view closes its window.
    case A::close:
      return window_action(label, modules::WindowAction::close);
    case A::toggle_devtools: {
      WebKitSettings* settings = webkit_web_view_get_settings(window->view);
      // Developer tools can be toggled only where developer extras were enabled at creation.
      if (!webkit_settings_get_enable_developer_extras(settings))
        return base::fail("internal_toggle_devtools: the developer tools are switched off for this web view");
      WebKitWebInspector* inspector = webkit_web_view_get_inspector(window->view);
      // An inspector that is attached or has its own view is closed; otherwise it is shown.
      if (webkit_web_inspector_is_attached(inspector) || webkit_web_inspector_get_web_view(inspector))
        webkit_web_inspector_close(inspector);
      else
        webkit_web_inspector_show(inspector);
      break;
    }
  }
  return {};
}

base::Status Desktop::set_webview_zoom(std::string_view label, double zoom) {
  DesktopWindow* window = find(label);
  if (!window) return base::fail(modules::webview_not_found(label));
  // The zoom level goes to WebKit unchanged, without any range check here.
  webkit_web_view_set_zoom_level(window->view, zoom);
  return {};
}

}  // namespace shell::webkitgtk
