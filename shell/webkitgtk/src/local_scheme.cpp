// The local origin "quillora://localhost": every request is answered by the
// LocalOriginServer; it serves files only, never commands.

#include <libsoup/soup.h>

#include "desktop.hpp"

namespace shell::webkitgtk {

namespace {

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* server = static_cast<const LocalOriginServer*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  LocalResponse response;
  if (!is_local_origin_url(uri ? uri : "")) {
    response = {
        404, {{"Content-Type", "text/plain; charset=utf-8"}}, "asset not found: " + std::string(uri ? uri : "")};
  } else {
    response = server->serve(path && *path ? path : "/");
  }
  auto* body = new std::string(std::move(response.body));
  const auto size = static_cast<gint64>(body->size());
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer b) { delete static_cast<std::string*>(b); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  // The web view fetches module scripts and the page's own fetches in CORS mode and
  // treats a custom scheme's origin as foreign to itself: only the local origin is let in.
  const std::string origin(local_origin);
  soup_message_headers_replace(headers, "Access-Control-Allow-Origin", origin.c_str());
  webkit_uri_scheme_response_set_http_headers(answer, headers);
  webkit_uri_scheme_request_finish_with_response(request, answer);
  g_object_unref(answer);
  g_object_unref(stream);
}

// A server that has no files yet.
class EmptyLocalOrigin final : public LocalOriginServer {
 public:
  LocalResponse serve(std::string_view path) const override {
    return {404, {{"Content-Type", "text/plain; charset=utf-8"}}, "asset not found: " + std::string(path)};
  }
};

}  // namespace

void register_local_origin(std::shared_ptr<const LocalOriginServer> server) {
  if (!server) server = std::make_shared<EmptyLocalOrigin>();
  WebKitWebContext* context = webkit_web_context_get_default();
  const std::string scheme(local_scheme);
  // The server lives as long as the process; the scheme cannot be unregistered.
  auto* kept = new std::shared_ptr<const LocalOriginServer>(std::move(server));
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_request,
                                         const_cast<LocalOriginServer*>(kept->get()), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_local(security, scheme.c_str());
}

}  // namespace shell::webkitgtk
