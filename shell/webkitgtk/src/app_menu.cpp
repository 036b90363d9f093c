// The default application menu as each window's menu bar. Items that GTK has
// no action for (Services, Hide, Hide Others) are left out. Editing keys stay
// with the web view, which handles them itself.

#include "desktop.hpp"

namespace shell::webkitgtk {

namespace {

struct MenuContext {
  DesktopWindow* window;
  const DesktopOptions* options;
};

using Action = void (*)(DesktopWindow&, const DesktopOptions&);

void about(DesktopWindow& window, const DesktopOptions& options) {
  gtk_show_about_dialog(window.window, "program-name", options.product_name.c_str(), "version", options.version.c_str(),
                        nullptr);
}

void quit(DesktopWindow& window, const DesktopOptions&) {
  // Closing every window ends the loop through the last window's close.
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item; item = item->next)
    if (gtk_window_get_window_type(GTK_WINDOW(item->data)) == GTK_WINDOW_TOPLEVEL &&
        GTK_WINDOW(item->data) != window.window)
      gtk_window_close(GTK_WINDOW(item->data));
  g_list_free(toplevels);
  gtk_window_close(window.window);
}

void close_window(DesktopWindow& window, const DesktopOptions&) { gtk_window_close(window.window); }
void minimize(DesktopWindow& window, const DesktopOptions&) { gtk_window_iconify(window.window); }
void maximize(DesktopWindow& window, const DesktopOptions&) {
  if (gtk_window_is_maximized(window.window))
    gtk_window_unmaximize(window.window);
  else
    gtk_window_maximize(window.window);
}
void full_screen(DesktopWindow& window, const DesktopOptions&) {
  if (window.fullscreen)
    gtk_window_unfullscreen(window.window);
  else
    gtk_window_fullscreen(window.window);
}

template <const char* command>
void edit(DesktopWindow& window, const DesktopOptions&) {
  webkit_web_view_execute_editing_command(window.view, command);
}

struct Item {
  const char* title;
  Action action;
  guint key;
  GdkModifierType modifiers;
};

struct Menu {
  const char* title;  // nullptr: the product name
  std::vector<Item> items;
};

constexpr auto ctrl = GDK_CONTROL_MASK;
constexpr auto none = static_cast<GdkModifierType>(0);

constexpr char undo_command[] = WEBKIT_EDITING_COMMAND_UNDO;
constexpr char redo_command[] = WEBKIT_EDITING_COMMAND_REDO;
constexpr char cut_command[] = WEBKIT_EDITING_COMMAND_CUT;
constexpr char copy_command[] = WEBKIT_EDITING_COMMAND_COPY;
constexpr char paste_command[] = WEBKIT_EDITING_COMMAND_PASTE;
constexpr char select_all_command[] = WEBKIT_EDITING_COMMAND_SELECT_ALL;

const std::vector<Menu>& default_menu() {
  static const std::vector<Menu> menus = {
      {nullptr, {{"_About", &about, 0, none}, {"_Quit", &quit, GDK_KEY_q, ctrl}}},
      {"_File", {{"_Close Window", &close_window, GDK_KEY_w, ctrl}}},
      {"_Edit",
       {{"_Undo", &edit<undo_command>, 0, none},
        {"_Redo", &edit<redo_command>, 0, none},
        {"Cu_t", &edit<cut_command>, 0, none},
        {"_Copy", &edit<copy_command>, 0, none},
        {"_Paste", &edit<paste_command>, 0, none},
        {"Select _All", &edit<select_all_command>, 0, none}}},
      {"_View", {{"_Full Screen", &full_screen, GDK_KEY_F11, none}}},
      {"_Window",
       {{"Mi_nimize", &minimize, 0, none},
        {"Ma_ximize", &maximize, 0, none},
        {"_Close Window", &close_window, 0, none}}},
      {"_Help", {}},
  };
  return menus;
}

void on_activate(GtkMenuItem* item, gpointer data) {
  auto* context = static_cast<MenuContext*>(data);
  auto action = reinterpret_cast<Action>(g_object_get_data(G_OBJECT(item), "quillora-action"));
  if (action) action(*context->window, *context->options);
}

}  // namespace

GtkWidget* build_menu_bar(DesktopWindow& window, const DesktopOptions& options) {
  GtkWidget* bar = gtk_menu_bar_new();
  auto* context = new MenuContext{&window, &options};
  g_object_set_data_full(G_OBJECT(bar), "quillora-menu-context", context,
                         [](gpointer data) { delete static_cast<MenuContext*>(data); });
  GtkAccelGroup* accelerators = gtk_accel_group_new();
  gtk_window_add_accel_group(window.window, accelerators);
  g_object_unref(accelerators);

  for (const auto& menu : default_menu()) {
    GtkWidget* top = menu.title ? gtk_menu_item_new_with_mnemonic(menu.title)
                                : gtk_menu_item_new_with_label(options.product_name.c_str());
    GtkWidget* submenu = gtk_menu_new();
    for (const auto& entry : menu.items) {
      GtkWidget* item = gtk_menu_item_new_with_mnemonic(entry.title);
      g_object_set_data(G_OBJECT(item), "quillora-action", reinterpret_cast<gpointer>(entry.action));
      g_signal_connect(item, "activate", G_CALLBACK(on_activate), context);
      if (entry.key)
        gtk_widget_add_accelerator(item, "activate", accelerators, entry.key, entry.modifiers, GTK_ACCEL_VISIBLE);
      gtk_menu_shell_append(GTK_MENU_SHELL(submenu), item);
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), submenu);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
  }
  return bar;
}

}  // namespace shell::webkitgtk
