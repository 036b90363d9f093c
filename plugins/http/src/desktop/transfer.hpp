#pragma once
// One request and its response on libcurl: the easy handle, the heads and
// redirects (the engine's thread's own) and the response pipe the page reads
// from. libcurl's callbacks throw nothing: what fails inside them is kept and
// ends the transfer when libcurl hands it back.

#include <curl/curl.h>

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "desktop/client_config.hpp"
#include "desktop/cookie_store.hpp"
#include "desktop/curl_easy.hpp"
#include "desktop/head_parser.hpp"
#include "desktop/response_pipe.hpp"

namespace http_plugin {

class Transfer {
 public:
  Transfer(PreparedRequest request, config::UrlScope scope, std::shared_ptr<CookieStore> cookies);
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // What the page's calls reach, from any thread.
  ResponsePipe& response() { return response_; }

  // ---- on the engine's thread ----
  CURL* handle() const { return easy_.get(); }
  // Sets the handle up for the request; false when it cannot be, and the
  // transfer has then ended with the reason.
  bool configure();
  // The handle has finished; true when it goes on to a redirect target (and
  // is set up for it), false when the transfer has ended.
  bool on_done(CURLcode code);
  // Lets a paused transfer go on when the page has read enough.
  void resume();
  // Ends the transfer with `failure` when the engine cannot carry it.
  void fail(std::string failure);

 private:
  static size_t on_header(char* data, size_t size, size_t count, void* self) noexcept;
  static size_t on_body(char* data, size_t size, size_t count, void* self) noexcept;
  static CURLcode on_tls_context(CURL*, void* ssl_ctx, void* self) noexcept;

  // False stops the hop: a redirect to follow or to refuse.
  bool header_line(std::string_view line);
  // The URL, method, body and headers of the current hop; the failure, if any.
  std::optional<std::string> apply_request();

  // What the handle points to outlives it: the cookie share, the header
  // lines and the error buffer.
  std::shared_ptr<CookieStore> cookies_;
  CurlHeaderList header_lines_;
  char error_text_[CURL_ERROR_SIZE] = {};
  // Thrown inside a callback; ends the transfer when libcurl hands it back.
  std::exception_ptr kept_error_;
  HeadParser parser_;
  ResponsePipe response_;
  CurlEasy easy_;
};

}  // namespace http_plugin
