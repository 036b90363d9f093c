#pragma once
// One request and its response: the libcurl handle, the redirects it follows
// inside the scope, the response head and the body as it arrives.

#include <curl/curl.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "desktop/client_config.hpp"
#include "desktop/cookie_store.hpp"
#include "shell/invocation.hpp"

namespace http_plugin {

struct ResponseHead {
  long status = 0;
  std::string status_text;
  std::string url;
  HeaderList headers;
};

class Transfer {
 public:
  // Body bytes held before the transfer pauses until the page reads them.
  static constexpr std::size_t buffer_limit = 1 << 20;
  // The most bytes one read hands over.
  static constexpr std::size_t read_limit = 256 * 1024;

  Transfer(PreparedRequest request, config::UrlScope scope, std::shared_ptr<CookieStore> cookies);
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // ---- on the engine's thread ----
  CURL* handle() const { return easy_; }
  // Sets the handle up for the request.
  void configure();
  // The handle has finished; true when it goes on to a redirect target (and
  // is set up for it), false when the transfer has ended.
  bool on_done(CURLcode code);
  // Lets a paused transfer go on when the page has read enough.
  void resume();

  // ---- on any thread ----
  // `on_end` runs once when the page has had the transfer's last answer.
  void on_end(std::function<void()> on_end);
  // Answers `responder` with the response head, or the failure.
  void await_head(shell::Responder responder, std::uint32_t response_id);
  // Answers with the next body bytes, an empty array at the end, or the
  // failure; true when the transfer was paused and should now resume.
  bool read(shell::Responder responder);
  // Answers whatever waits with "request cancelled"; false when the transfer
  // had already ended.
  bool cancel();

 private:
  static size_t on_header(char* data, size_t size, size_t count, void* self);
  static size_t on_body(char* data, size_t size, size_t count, void* self);
  static CURLcode on_tls_context(CURL*, void* ssl_ctx, void*);

  size_t header_line(std::string_view line);
  size_t header_block_end();
  // The URL, method, body and headers of the current hop.
  void apply_request();
  void follow_redirect();
  void finish(std::optional<std::string> failure);
  void end_if_delivered(std::unique_lock<std::mutex>& lock);

  CURL* easy_ = nullptr;
  curl_slist* header_lines_ = nullptr;
  std::shared_ptr<CookieStore> cookies_;
  config::UrlScope scope_;
  char error_text_[CURL_ERROR_SIZE] = {};

  // The engine thread's own: the hop under way and the header block being read.
  PreparedRequest request_;
  std::uint32_t redirects_ = 0;
  std::optional<std::string> redirect_to_;
  std::optional<std::string> failure_;
  ResponseHead block_;
  std::optional<std::string> location_;
  bool block_sets_cookies_ = false;
  bool head_seen_ = false;

  // Shared with the page's calls.
  std::mutex lock_;
  std::optional<shell::Responder> head_waiter_;
  std::uint32_t response_id_ = 0;
  bool head_answered_ = false;
  std::string body_;
  bool paused_ = false;
  bool ended_ = false;
  std::optional<std::string> end_failure_;
  std::optional<shell::Responder> reader_;
  bool cancelled_ = false;
  bool delivered_ = false;  // the page has had the last answer
  std::function<void()> on_end_;
};

}  // namespace http_plugin
