// What the predefined menu items do: the desktop's standard actions.

#include "desktop.hpp"

namespace shell::webkitgtk {

namespace {

using Action = void (*)(DesktopWindow&, const DesktopOptions&);

// The dialog is parented on the acting window and shows the product name and version from the
// options.
void about(DesktopWindow& window, const DesktopOptions& options) {
  gtk_show_about_dialog(window.window, "program-name", options.product_name.c_str(), "version", options.version.c_str(),
                        nullptr);
}

void quit(DesktopWindow& window, const DesktopOptions&) {
  // Closing every window ends the loop through the last window's close.
  GList* toplevels = gtk_window_list_toplevels();
  // Popups and menus in GTK's list are skipped by the toplevel check. The acting window is left
  // out here so it closes last, at the end.
  for (GList* item = toplevels; item; item = item->next)
    if (gtk_window_get_window_type(GTK_WINDOW(item->data)) == GTK_WINDOW_TOPLEVEL &&
        GTK_WINDOW(item->data) != window.window)
      gtk_window_close(GTK_WINDOW(item->data));
  // g_list_free frees only the list's nodes, not the windows they point to.
  g_list_free(toplevels);
  gtk_window_close(window.window);
}

void close_window(DesktopWindow& window, const DesktopOptions&) { gtk_window_close(window.window); }
void minimize(DesktopWindow& window, const DesktopOptions&) { gtk_window_iconify(window.window); }
void maximize(DesktopWindow& window, const DesktopOptions&) {
  // The toggle reads the window's current state from GTK each time.
  if (gtk_window_is_maximized(window.window))
    gtk_window_unmaximize(window.window);
  else
    gtk_window_maximize(window.window);
}
void full_screen(DesktopWindow& window, const DesktopOptions&) {
  // The fullscreen flag is the one kept up to date by the window-state-event handler in
  // desktop.cpp.
  if (window.fullscreen)
    gtk_window_unfullscreen(window.window);
  else
    gtk_window_fullscreen(window.window);
}

// The command is a template argument, which must be a pointer to a char array with static storage.
// A string literal cannot be one, hence the named arrays in run_standard_action.
template <const char* command>
void edit(DesktopWindow& window, const DesktopOptions&) {
  webkit_web_view_execute_editing_command(window.view, command);
}

// Each window of the application in turn; the taskbar brings a minimized one back.
template <void (*act)(GtkWindow*)>
void every_window(DesktopWindow&, const DesktopOptions&) {
  // Only visible toplevels are acted on, so hidden windows and popups stay as they are.
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item; item = item->next)
    if (gtk_window_get_window_type(GTK_WINDOW(item->data)) == GTK_WINDOW_TOPLEVEL &&
        gtk_widget_get_visible(GTK_WIDGET(item->data)))
      act(GTK_WINDOW(item->data));
  g_list_free(toplevels);
}

}  // namespace

void run_standard_action(modules::StandardAction action, DesktopWindow& window, const DesktopOptions& options) {
  using A = modules::StandardAction;
  // These arrays give each editing command an address that can instantiate edit.
  static constexpr char undo_command[] = WEBKIT_EDITING_COMMAND_UNDO;
  static constexpr char redo_command[] = WEBKIT_EDITING_COMMAND_REDO;
  static constexpr char cut_command[] = WEBKIT_EDITING_COMMAND_CUT;
  static constexpr char copy_command[] = WEBKIT_EDITING_COMMAND_COPY;
  static constexpr char paste_command[] = WEBKIT_EDITING_COMMAND_PASTE;
  static constexpr char select_all_command[] = WEBKIT_EDITING_COMMAND_SELECT_ALL;
  Action run = nullptr;
  switch (action) {
    // A separator leaves `run` null, as does any value not listed, so such actions do nothing.
    case A::separator: break;
    case A::about: run = &about; break;
    case A::quit: run = &quit; break;
    case A::close_window: run = &close_window; break;
    case A::undo: run = &edit<undo_command>; break;
    case A::redo: run = &edit<redo_command>; break;
    case A::cut: run = &edit<cut_command>; break;
    case A::copy: run = &edit<copy_command>; break;
    case A::paste: run = &edit<paste_command>; break;
    case A::select_all: run = &edit<select_all_command>; break;
    case A::fullscreen: run = &full_screen; break;
    case A::minimize: run = &minimize; break;
    case A::maximize: run = &maximize; break;
    case A::hide: run = &every_window<gtk_window_iconify>; break;
    case A::bring_all_to_front: run = &every_window<gtk_window_present>; break;
  }
  if (run) run(window, options);
}

}  // namespace shell::webkitgtk
