// The shell's run: the event loop on the main thread, the shell's modules and
// the plug-ins, the configured windows at the loop's start-up, and the exit.

#include <sys/syscall.h>
#include <unistd.h>

#include "desktop.hpp"
#include "desktop_menus.hpp"
#include "fatal.hpp"
#include "gdk_image_decoder.hpp"
#include "menu_widgets.hpp"
#include "platform/gl_probe.hpp"
#include "platform/log.hpp"

namespace shell::webkitgtk {

namespace {

// Holds the desktop and app from the loop's start until exit. run allocates it once and ends with
// std::_Exit, so it is never freed; menu_bar and open_menu treat null as no windows.
struct Running {
  std::shared_ptr<Desktop> desktop;
  std::unique_ptr<App> app;
};

Running* running = nullptr;

// Every window without an icon of its own shows this one, dialogs included.
void set_default_window_icon(const WindowIcon& icon) {
  // The buffer must hold four bytes a pixel, multiplied in std::size_t: a 32 by 32 icon needs
  // 4096. A mismatched or empty buffer leaves GTK's default unchanged.
  if (icon.rgba.size() != std::size_t{icon.width} * icon.height * 4 || icon.rgba.empty()) return;
  // The pixels are compiled in and live as long as the program.
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                               static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr);
  gtk_window_set_default_icon(pixbuf);
  g_object_unref(pixbuf);
}

bool hardware_acceleration_for_this_machine() {
  auto choice = platform::gl::choose(platform::gl::probe());
  platform::log::debug("webkitgtk", std::string("hardware acceleration of web views ") +
                                        (choice.hardware ? "left to WebKit: " : "off: ") + choice.reason);
  return choice.hardware;
}

// The loop's start-up event: the configured windows, then the application's setup step.
gboolean on_start(gpointer) {
  // Only windows with create set are opened, in configured order and before setup, so setup finds
  // them.
  for (const auto& window : running->desktop->options().windows) {
    if (!window.create) continue;
    if (auto opened = running->desktop->open_window(window, true); !opened)
      fatal_error("main", "Failed to setup app: " + opened.error());
  }
  if (auto setup = running->app->run_setup(); !setup) fatal_error("main", "Failed to setup app: " + setup.error());
  running->app->handle_run_event(RunEvent::Ready);
  // Removing the source makes this idle callback run once.
  return G_SOURCE_REMOVE;
}

}  // namespace

base::Status run(Builder builder, std::shared_ptr<const Authority> authority, DesktopOptions options,
                 const AddModules& add_modules) {
  // The main thread's id equals the process id, so any other thread fails here before GTK starts.
  if (::syscall(SYS_gettid) != ::getpid())
    fatal_error("<unnamed>", "the event loop must be created on the main thread");
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    // The error names DISPLAY's value, or empty backquotes when it is unset.
    return base::fail(std::string("cannot open the display `") + (display ? display : "") + "`");
  }
  register_local_origin(options.local_origin);
  set_default_window_icon(options.window_icon);
  // Only an option that tests false is replaced, so a given value skips the GL probe.
  if (!options.hardware_acceleration) options.hardware_acceleration = hardware_acceleration_for_this_machine();

  std::vector<std::string> page_scripts;
  for (const auto& plugin : builder.plugins())
    if (!plugin.page_script.empty()) page_scripts.push_back(plugin.page_script);

  auto desktop = std::make_shared<Desktop>(options, std::move(page_scripts));
  // Modules are added before build consumes the builder.
  add_modules(builder, {desktop, desktop->menus(), std::make_shared<GdkImageDecoder>()});
  auto app = std::move(builder).build(std::move(authority));
  if (!app) return base::fail(std::move(app).error());
  desktop->attach(app->get());

  // Set before the idle source is added, since on_start reads it.
  running = new Running{desktop, std::move(*app)};
  g_idle_add(on_start, nullptr);
  gtk_main();

  running->app->handle_run_event(RunEvent::Exit);
  // Recordings, sessions and streams that still run end here, from outside the runtime.
  (void)running->app->shutdown();
  std::fflush(stdout);
  std::fflush(stderr);
  // std::_Exit skips stdio flushing and static destructors, hence the flushes. run returns only
  // failures from before the loop.
  std::_Exit(0);
}

// Each inner list is a top-level item's shown title followed by its submenu's titles. An unknown
// label or a missing menu bar gives an empty list.
std::vector<std::vector<std::string>> menu_bar(std::string_view label) {
  std::vector<std::vector<std::string>> menus;
  DesktopWindow* window = running ? running->desktop->find(label) : nullptr;
  if (!window || !window->menu_bar) return menus;
  GList* tops = gtk_container_get_children(GTK_CONTAINER(window->menu_bar));
  for (GList* top = tops; top; top = top->next) {
    std::vector<std::string> menu{shown_title(GTK_WIDGET(top->data))};
    if (GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(top->data)))
      for (auto& title : shown_titles(submenu)) menu.push_back(std::move(title));
    menus.push_back(std::move(menu));
  }
  g_list_free(tops);
  return menus;
}

bool open_menu(std::string_view label, std::size_t index) {
  DesktopWindow* window = running ? running->desktop->find(label) : nullptr;
  if (!window || !window->menu_bar) return false;
  GList* tops = gtk_container_get_children(GTK_CONTAINER(window->menu_bar));
  // An index past the end yields null. Freeing the list leaves its widgets to the menu bar.
  auto* top = static_cast<GtkWidget*>(g_list_nth_data(tops, static_cast<guint>(index)));
  g_list_free(tops);
  if (!top) return false;
  // true reports only that the index named an item.
  g_signal_emit_by_name(top, "activate-item");
  return true;
}

}  // namespace shell::webkitgtk
