#include "desktop/transfer.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <algorithm>

#include "shell/net/tls_context.hpp"

namespace http_plugin {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string_view trim(std::string_view text) {
  auto begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  auto end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

shell::Json head_json(const ResponseHead& head, std::uint32_t rid) {
  shell::Json headers = shell::Json::array();
  for (const auto& [name, value] : head.headers) headers.push_back({name, value});
  return {{"status", head.status},
          {"statusText", head.status_text},
          {"url", head.url},
          {"headers", std::move(headers)},
          {"rid", rid}};
}

shell::Json bytes_json(std::string_view bytes) {
  return shell::Json(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

// Headers that describe a request body, dropped with it when a redirect turns the request into a GET.
bool describes_body(std::string_view lower_name) {
  return lower_name == "content-encoding" || lower_name == "content-language" || lower_name == "content-location" ||
         lower_name == "content-type";
}

}  // namespace

Transfer::Transfer(PreparedRequest request, config::UrlScope scope, std::shared_ptr<CookieStore> cookies)
    : easy_(curl_easy_init()), cookies_(std::move(cookies)), scope_(std::move(scope)), request_(std::move(request)) {}

Transfer::~Transfer() {
  if (easy_) curl_easy_cleanup(easy_);
  curl_slist_free_all(header_lines_);
}

void Transfer::configure() {
  curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_text_);
  curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!shell::net::extra_ca_pems().empty()) curl_easy_setopt(easy_, CURLOPT_SSL_CTX_FUNCTION, &on_tls_context);
  curl_easy_setopt(easy_, CURLOPT_SHARE, cookies_->share());
  // An empty name switches the cookie engine on without reading a file.
  curl_easy_setopt(easy_, CURLOPT_COOKIEFILE, "");
  curl_easy_setopt(easy_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy_, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  if (request_.connect_timeout)
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(*request_.connect_timeout));
  apply_request();
}

void Transfer::apply_request() {
  error_text_[0] = '\0';
  block_ = {};
  location_.reset();
  block_sets_cookies_ = false;
  curl_easy_setopt(easy_, CURLOPT_URL, request_.url.c_str());

  const auto& method = request_.method;
  curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, nullptr);
  curl_easy_setopt(easy_, CURLOPT_NOBODY, 0L);
  if (method == "GET") {
    curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
  } else if (request_.body || method == "POST") {
    const std::string& body = request_.body ? *request_.body : std::string();
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(easy_, CURLOPT_COPYPOSTFIELDS, body.data());
    if (method != "POST") curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else {
    curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  curl_slist* lines = nullptr;
  bool has_content_type = false;
  for (const auto& [name, value] : request_.headers) {
    has_content_type = has_content_type || lower(name) == "content-type";
    // "Name;" is libcurl's way to send a header with an empty value.
    auto line = value.empty() ? name + ";" : name + ": " + value;
    lines = curl_slist_append(lines, line.c_str());
  }
  // No form content type of libcurl's own, and no waiting for "100 Continue".
  if (!has_content_type) lines = curl_slist_append(lines, "Content-Type:");
  lines = curl_slist_append(lines, "Expect:");
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, lines);
  curl_slist_free_all(std::exchange(header_lines_, lines));
}

size_t Transfer::on_header(char* data, size_t size, size_t count, void* self) {
  auto length = size * count;
  auto taken = static_cast<Transfer*>(self)->header_line({data, length});
  return taken ? length : 0;
}

size_t Transfer::header_line(std::string_view line) {
  if (head_seen_) return 1;  // trailers
  auto end = line.find_last_not_of("\r\n");
  line = end == std::string_view::npos ? std::string_view{} : line.substr(0, end + 1);
  if (line.starts_with("HTTP/")) {
    block_ = {};
    location_.reset();
    block_sets_cookies_ = false;
    auto code_at = line.find(' ');
    if (code_at != std::string_view::npos) {
      auto rest = line.substr(code_at + 1);
      auto reason_at = rest.find(' ');
      block_.status = std::strtol(std::string(rest.substr(0, reason_at)).c_str(), nullptr, 10);
      if (reason_at != std::string_view::npos) block_.status_text = std::string(trim(rest.substr(reason_at + 1)));
    }
    return 1;
  }
  if (line.empty()) return header_block_end();
  if ((line.front() == ' ' || line.front() == '\t') && !block_.headers.empty()) {
    block_.headers.back().second += " ";
    block_.headers.back().second += trim(line);
    return 1;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return 1;
  std::string name(trim(line.substr(0, colon)));
  auto lower_name = lower(name);
  std::string value(trim(line.substr(colon + 1)));
  if (lower_name == "set-cookie") block_sets_cookies_ = true;
  if (lower_name == "location" && !location_) location_ = value;
  block_.headers.emplace_back(std::move(name), std::move(value));
  return 1;
}

size_t Transfer::header_block_end() {
  if (block_.status < 200) return 1;  // informational
  if (block_sets_cookies_) cookies_->save();

  if (request_.max_redirections > 0 && is_redirect_status(block_.status) && location_) {
    // The handle stops here; `on_done` starts the next hop once the target is known to be allowed.
    if (redirects_ >= request_.max_redirections) {
      failure_ = "too many redirects";
      return 0;
    }
    auto next = canonical_url(*location_, &request_.url);
    if (!next)
      failure_ = next.error().message;
    else if (!scope_.allows(*next))
      failure_ = url_not_allowed(*next).error.message;
    else
      redirect_to_ = std::move(*next);
    return 0;
  }

  head_seen_ = true;
  block_.url = request_.url;
  std::unique_lock lock(lock_);
  head_answered_ = true;
  auto waiter = std::exchange(head_waiter_, std::nullopt);
  auto rid = response_id_;
  lock.unlock();
  if (waiter) waiter->resolve(head_json(block_, rid));
  return 1;
}

size_t Transfer::on_body(char* data, size_t size, size_t count, void* self) {
  auto* transfer = static_cast<Transfer*>(self);
  auto length = size * count;
  std::unique_lock lock(transfer->lock_);
  if (transfer->cancelled_) return 0;
  if (transfer->body_.size() >= buffer_limit) {
    transfer->paused_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  transfer->body_.append(data, length);
  if (!transfer->reader_) return length;
  auto reader = std::exchange(transfer->reader_, std::nullopt);
  auto n = std::min(read_limit, transfer->body_.size());
  auto chunk = bytes_json(std::string_view(transfer->body_).substr(0, n));
  transfer->body_.erase(0, n);
  lock.unlock();
  reader->resolve(std::move(chunk));
  return length;
}

bool Transfer::on_done(CURLcode code) {
  if (redirect_to_) {
    follow_redirect();
    return true;
  }
  std::optional<std::string> failure;
  if (failure_)
    failure = failure_;
  else if (code != CURLE_OK)
    failure = error_text_[0] ? std::string(error_text_) : curl_easy_strerror(code);
  else if (!head_seen_)
    failure = "the server sent no response";
  finish(std::move(failure));
  return false;
}

void Transfer::follow_redirect() {
  auto status = block_.status;
  auto& method = request_.method;
  if (((status == 301 || status == 302) && method == "POST") ||
      (status == 303 && method != "GET" && method != "HEAD")) {
    method = "GET";
    request_.body.reset();
    std::erase_if(request_.headers, [](const auto& header) { return describes_body(lower(header.first)); });
  }
  if (url_origin(*redirect_to_) != url_origin(request_.url))
    std::erase_if(request_.headers, [](const auto& header) { return lower(header.first) == "authorization"; });
  request_.url = std::move(*redirect_to_);
  redirect_to_.reset();
  ++redirects_;
  apply_request();
}

void Transfer::resume() {
  std::unique_lock lock(lock_);
  if (cancelled_) return;
  lock.unlock();
  curl_easy_pause(easy_, CURLPAUSE_CONT);
}

void Transfer::finish(std::optional<std::string> failure) {
  std::unique_lock lock(lock_);
  ended_ = true;
  end_failure_ = failure;
  if (delivered_) return;
  std::optional<shell::Responder> waiter, reader;
  if (!head_answered_) {
    head_answered_ = true;
    waiter = std::exchange(head_waiter_, std::nullopt);
  } else if (reader_ && body_.empty()) {
    reader = std::exchange(reader_, std::nullopt);
  } else {
    return;
  }
  delivered_ = true;
  lock.unlock();
  // The ids go before the page hears the end, so a later call finds none.
  if (on_end_) on_end_();
  if (waiter) waiter->reject(failure.value_or("the server sent no response"));
  if (reader && failure)
    reader->reject(*failure);
  else if (reader)
    reader->resolve(shell::Json::array());
}

void Transfer::on_end(std::function<void()> on_end) {
  std::lock_guard lock(lock_);
  on_end_ = std::move(on_end);
}

void Transfer::await_head(shell::Responder responder, std::uint32_t response_id) {
  std::lock_guard lock(lock_);
  head_waiter_ = std::move(responder);
  response_id_ = response_id;
}

bool Transfer::read(shell::Responder responder) {
  std::unique_lock lock(lock_);
  if (cancelled_) {
    lock.unlock();
    responder.reject(std::string(cancelled_text));
    return false;
  }
  if (!body_.empty()) {
    auto n = std::min(read_limit, body_.size());
    auto chunk = bytes_json(std::string_view(body_).substr(0, n));
    body_.erase(0, n);
    bool resume = paused_ && body_.size() < buffer_limit;
    if (resume) paused_ = false;
    lock.unlock();
    responder.resolve(std::move(chunk));
    return resume;
  }
  if (ended_) {
    delivered_ = true;
    auto failure = end_failure_;
    lock.unlock();
    if (on_end_) on_end_();
    if (failure)
      responder.reject(*failure);
    else
      responder.resolve(shell::Json::array());
    return false;
  }
  if (reader_) {
    lock.unlock();
    responder.reject("a read of this response is already waiting");
    return false;
  }
  reader_ = std::move(responder);
  return false;
}

bool Transfer::cancel() {
  std::unique_lock lock(lock_);
  if (delivered_) return false;
  cancelled_ = true;
  delivered_ = true;
  std::optional<shell::Responder> waiter;
  if (!head_answered_) waiter = std::exchange(head_waiter_, std::nullopt);
  auto reader = std::exchange(reader_, std::nullopt);
  lock.unlock();
  if (on_end_) on_end_();
  if (waiter) waiter->reject(std::string(cancelled_text));
  if (reader) reader->reject(std::string(cancelled_text));
  return true;
}

CURLcode Transfer::on_tls_context(CURL*, void* ssl_ctx, void*) {
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  for (const auto& pem : shell::net::extra_ca_pems()) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (!bio) continue;
    while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
      X509_STORE_add_cert(store, cert);
      X509_free(cert);
    }
    BIO_free(bio);
  }
  // Reading stops with an end-of-input error that means nothing here.
  ERR_clear_error();
  return CURLE_OK;
}

}  // namespace http_plugin
