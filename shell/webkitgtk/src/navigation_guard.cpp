#include "navigation_guard.hpp"

#include <glib/gstdio.h>

#include <algorithm>
#include <cstdio>

#include "shell/json.hpp"
#include "shell/url_origin.hpp"

namespace shell::webkitgtk {

namespace {

// Set on a view while its main frame's load runs: an untrusted address that
// load stopped at, when it is not the address the load began with (a redirect).
constexpr const char* stopped_key = "quillora-stopped-address";

// A URL-filter expression that matches the addresses of `origin` only.
std::string origin_filter(std::string_view origin) {
  std::string filter = "^";
  for (char c : origin) {
    if (std::string_view(".*+?^$|()[]{}\\").find(c) != std::string_view::npos) filter += '\\';
    filter += c;
  }
  return filter + "/";
}

Json top_document_trigger(std::string url_filter) {
  return {{"url-filter", std::move(url_filter)}, {"resource-type", {"document"}}, {"load-context", {"top-frame"}}};
}

void open_in_browser(WebKitWebView* view, const std::string& uri) {
  if (!uri.starts_with("https://") && !uri.starts_with("http://")) return;
  GError* error = nullptr;
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  if (!gtk_show_uri_on_window(GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr, uri.c_str(), GDK_CURRENT_TIME, &error)) {
    std::fprintf(stderr, "cannot open %s in the default browser: %s\n", uri.c_str(), error->message);
    g_error_free(error);
  }
}

void remember_stopped(WebKitWebView* view, const char* uri) {
  g_object_set_data_full(G_OBJECT(view), stopped_key, g_strdup(uri), g_free);
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  const auto* guard = static_cast<const NavigationGuard*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    // The rules stop a redirect to a foreign top-level document without a
    // response, and the failed load then names the address it began with.
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (webkit_navigation_action_is_redirect(action) && !guard->trusted(origin_of(uri))) remember_stopped(view, uri);
    return FALSE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
  const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
  if (guard->trusted(origin_of(uri))) return FALSE;
  remember_stopped(view, uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_COMMITTED)
    g_object_set_data(G_OBJECT(view), stopped_key, nullptr);
}

// The main frame's load failed; when the guard stopped it, the window keeps its
// page and a web address goes to the default browser instead.
gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* failing_uri, GError* error, gpointer data) {
  const auto* guard = static_cast<const NavigationGuard*>(data);
  std::string stopped;
  if (!guard->trusted(origin_of(failing_uri)))
    stopped = failing_uri;
  else if (const auto* redirect = static_cast<const char*>(g_object_get_data(G_OBJECT(view), stopped_key));
           redirect && error->domain == WEBKIT_POLICY_ERROR)
    stopped = redirect;
  g_object_set_data(G_OBJECT(view), stopped_key, nullptr);
  if (stopped.empty()) return FALSE;
  open_in_browser(view, stopped);
  return TRUE;
}

void remove_folder(const std::string& folder) {
  if (GDir* dir = g_dir_open(folder.c_str(), 0, nullptr)) {
    while (const char* name = g_dir_read_name(dir)) {
      char* path = g_build_filename(folder.c_str(), name, nullptr);
      g_unlink(path);
      g_free(path);
    }
    g_dir_close(dir);
  }
  g_rmdir(folder.c_str());
}

}  // namespace

std::string top_document_rules(const std::vector<std::string>& trusted_origins) {
  Json rules = Json::array();
  rules.push_back({{"trigger", top_document_trigger(".*")}, {"action", {{"type", "block"}}}});
  for (const auto& origin : trusted_origins)
    rules.push_back(
        {{"trigger", top_document_trigger(origin_filter(origin))}, {"action", {{"type", "ignore-previous-rules"}}}});
  return rules.dump();
}

NavigationGuard::NavigationGuard(std::vector<std::string> trusted_origins)
    : trusted_origins_(std::move(trusted_origins)) {
  GError* error = nullptr;
  char* folder = g_dir_make_tmp("quillora-rules-XXXXXX", &error);
  if (!folder) {
    std::fprintf(stderr, "cannot compile the navigation rules: %s\n", error->message);
    g_error_free(error);
    compiled_ = true;
    return;
  }
  folder_ = folder;
  g_free(folder);
  // WebKit compiles on a thread of its own and answers on the loop's context;
  // the first window waits for it only if start-up has not taken longer.
  WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(folder_.c_str());
  const std::string rules = top_document_rules(trusted_origins_);
  GBytes* source = g_bytes_new(rules.data(), rules.size());
  webkit_user_content_filter_store_save(
      store, "top-documents", source, nullptr,
      [](GObject* source_object, GAsyncResult* result, gpointer data) {
        static_cast<NavigationGuard*>(data)->on_compiled(WEBKIT_USER_CONTENT_FILTER_STORE(source_object), result);
      },
      this);
  g_bytes_unref(source);
  g_object_unref(store);
}

void NavigationGuard::on_compiled(WebKitUserContentFilterStore* store, GAsyncResult* result) {
  GError* error = nullptr;
  rules_ = webkit_user_content_filter_store_save_finish(store, result, &error);
  if (error) {
    std::fprintf(stderr, "cannot compile the navigation rules: %s\n", error->message);
    g_error_free(error);
  }
  // The compiled rules stay mapped in memory; their file is no longer needed.
  remove_folder(folder_);
  compiled_ = true;
}

void NavigationGuard::await_rules() {
  while (!compiled_) g_main_context_iteration(nullptr, TRUE);
}

NavigationGuard::~NavigationGuard() {
  await_rules();
  if (rules_) webkit_user_content_filter_unref(rules_);
}

bool NavigationGuard::trusted(std::string_view origin) const {
  return std::find(trusted_origins_.begin(), trusted_origins_.end(), origin) != trusted_origins_.end();
}

void NavigationGuard::guard(WebKitWebView* view) {
  await_rules();
  if (rules_) webkit_user_content_manager_add_filter(webkit_web_view_get_user_content_manager(view), rules_);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), this);
}

}  // namespace shell::webkitgtk
