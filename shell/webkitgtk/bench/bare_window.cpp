// The baseline the window benchmark measures the shell against: a bare GTK 3
// window with one WebKitGTK web view on the same page, and one reply-capable
// message handler in the page's own world (no isolation, no permission check).
// The page calls it as window.webkit.messageHandlers.bare.postMessage({cmd, args});
// "report" prints "report LINE"; every other command answers "2.12.0".
// A line on standard input ends the program. With --never its web view draws
// without hardware acceleration, as the program does on a machine without a GPU.
//   bare_window [--never] URL

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

namespace {

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  JSCValue* cmd = jsc_value_object_get_property(message, "cmd");
  char* name = jsc_value_to_string(cmd);
  JSCContext* context = jsc_value_get_context(message);
  if (std::string(name) == "report") {
    JSCValue* args = jsc_value_object_get_property(message, "args");
    JSCValue* line = jsc_value_object_get_property(args, "line");
    char* text = jsc_value_to_string(line);
    std::printf("report %s\n", text);
    std::fflush(stdout);
    g_free(text);
    g_object_unref(line);
    g_object_unref(args);
    JSCValue* null = jsc_value_new_null(context);
    webkit_script_message_reply_return_value(reply, null);
    g_object_unref(null);
  } else {
    JSCValue* version = jsc_value_new_string(context, "2.12.0");
    webkit_script_message_reply_return_value(reply, version);
    g_object_unref(version);
  }
  g_free(name);
  g_object_unref(cmd);
  return TRUE;
}

gboolean on_stdin(GIOChannel*, GIOCondition, gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  const bool never = argc == 3 && std::string(argv[1]) == "--never";
  if (argc != 2 && !never) {
    std::fputs("usage: bare_window [--never] URL\n", stderr);
    return 2;
  }
  const char* url = argv[argc - 1];
  gtk_init(&argc, &argv);
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "bare", nullptr);
  g_signal_connect(manager, "script-message-with-reply-received::bare", G_CALLBACK(on_message), nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 750);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager, nullptr));
  if (never)
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
  gtk_widget_show_all(window);
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_stdin, nullptr);
  gtk_main();
  return 0;
}
