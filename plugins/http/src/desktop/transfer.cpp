/*
 * Drives one request over a libcurl easy handle. configure() sets the options that hold for the
 * whole transfer, then apply_request() sets the URL, method, body and headers of the current hop.
 * The header callback feeds lines to the head parser and hands the final head to the response
 * pipe; the body callback pushes bytes into the pipe and pauses the handle when the pipe is full.
 * When the engine hands the finished handle back, on_done() either sets it up again for a redirect
 * or ends the pipe. Exceptions thrown inside callbacks are kept in kept_error_ and become the
 * failure only in on_done().
 */
#include "desktop/transfer.hpp"

#include "desktop/header_name.hpp"
#include "shell/net/tls_context.hpp"

namespace http_plugin {

namespace {

// Turns a kept exception into the page's failure text: the what() of a std::exception, or a fixed
// message for anything else.
std::string text_of(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "the transfer failed";
  }
}

// Sets options in turn until one fails; the first failure stays.
class Options {
 public:
  explicit Options(CurlEasy& easy) : easy_(easy) {}
  template <class T>
  void set(CURLoption option, T value) {
    // Once one set fails, later sets are skipped, so failure() reports the first failing code and
    // not the last.
    if (code_ == CURLE_OK) code_ = easy_.set(option, value);
  }
  std::optional<std::string> failure() const {
    if (code_ == CURLE_OK) return std::nullopt;
    return std::string(curl_easy_strerror(code_));
  }

 private:
  CurlEasy& easy_;
  CURLcode code_ = CURLE_OK;
};

}  // namespace

Transfer::Transfer(PreparedRequest request, config::UrlScope scope, std::shared_ptr<CookieStore> cookies)
    : cookies_(std::move(cookies)), parser_(std::move(request), std::move(scope)) {}

// On false the pipe has already been ended with the reason, so the caller only has to leave the
// handle off the wire.
bool Transfer::configure() {
  Options options(easy_);
  // libcurl refuses any other scheme on this handle.
  options.set(CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps libcurl from using signals, which it needs when handles run on a thread other than the
  // main one.
  options.set(CURLOPT_NOSIGNAL, 1L);
  // libcurl writes a detailed message here on failure; on_done() prefers it to the generic text
  // for the code.
  options.set(CURLOPT_ERRORBUFFER, error_text_);
  options.set(CURLOPT_SSL_VERIFYPEER, 1L);
  options.set(CURLOPT_SSL_VERIFYHOST, 2L);
  // on_tls_context is installed only when extra CAs are trusted, and it adds them to each new TLS
  // context.
  if (shell::net::extra_cas_trusted()) options.set(CURLOPT_SSL_CTX_FUNCTION, &on_tls_context);
  // Every transfer given the same store shares one cookie jar through this share handle.
  options.set(CURLOPT_SHARE, cookies_->share());
  // An empty name switches the cookie engine on without reading a file.
  options.set(CURLOPT_COOKIEFILE, "");
  // A proxy's CONNECT response heads then never reach on_header() and the parser.
  options.set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // An empty string offers every encoding libcurl supports, and libcurl decodes the body before
  // on_body() sees it.
  options.set(CURLOPT_ACCEPT_ENCODING, "");
  options.set(CURLOPT_HEADERFUNCTION, &on_header);
  options.set(CURLOPT_HEADERDATA, this);
  options.set(CURLOPT_WRITEFUNCTION, &on_body);
  options.set(CURLOPT_WRITEDATA, this);
  if (auto timeout = parser_.request().connect_timeout)
    options.set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(*timeout));
  // The per-hop setup runs only if every fixed option was taken.
  auto failure = options.failure();
  if (!failure) failure = apply_request();
  if (!failure) return true;
  fail(std::move(*failure));
  return false;
}

// Runs for the first hop and again for each followed redirect on the same handle, so it resets
// whatever a previous hop may have set.
std::optional<std::string> Transfer::apply_request() {
  // Cleared so that a message left by a previous hop is not reported for this one.
  error_text_[0] = '\0';
  const auto& request = parser_.request();
  Options options(easy_);
  options.set(CURLOPT_URL, request.url.c_str());

  const auto& method = request.method;
  // A previous hop may have left a custom method or NOBODY set on the handle, so both are reset
  // before the method is chosen.
  options.set(CURLOPT_CUSTOMREQUEST, static_cast<const char*>(nullptr));
  options.set(CURLOPT_NOBODY, 0L);
  if (method == "GET") {
    options.set(CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    options.set(CURLOPT_NOBODY, 1L);
  } else if (request.body || method == "POST") {
    static const std::string no_body;
    const std::string& body = request.body ? *request.body : no_body;
    options.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    // The size is set just before, so COPYPOSTFIELDS copies exactly that many bytes and a body
    // with zero bytes inside goes whole.
    options.set(CURLOPT_COPYPOSTFIELDS, body.data());
    if (method != "POST") options.set(CURLOPT_CUSTOMREQUEST, method.c_str());
  } else {
    // A method such as DELETE with no body: only its name changes.
    options.set(CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  CurlHeaderList lines;
  bool listed = true;
  bool has_content_type = false;
  for (const auto& [name, value] : request.headers) {
    // Compared in lower case, so any spelling of the header counts as the page's own.
    has_content_type = has_content_type || lower(name) == "content-type";
    // "Name;" is libcurl's way to send a header with an empty value.
    listed = listed && lines.append(value.empty() ? name + ";" : name + ": " + value);
  }
  // No form content type of libcurl's own, and no waiting for "100 Continue".
  if (!has_content_type) listed = listed && lines.append("Content-Type:");
  listed = listed && lines.append("Expect:");
  // A failed append would leave the list partial, so the hop is not sent with it.
  if (!listed) return "out of memory";
  options.set(CURLOPT_HTTPHEADER, lines.get());
  // header_lines_ takes the list so it stays alive while the handle points to it; the previous
  // hop's list goes only now, after the new one is set.
  header_lines_ = std::move(lines);
  return options.failure();
}

// Any return other than the byte count makes libcurl abort the transfer with a write error, which
// then reaches on_done().
size_t Transfer::on_header(char* data, size_t size, size_t count, void* self) noexcept {
  auto* transfer = static_cast<Transfer*>(self);
  auto length = size * count;
  try {
    return transfer->header_line({data, length}) ? length : 0;
  } catch (...) {
    transfer->kept_error_ = std::current_exception();
    return 0;
  }
}

bool Transfer::header_line(std::string_view line) {
  if (parser_.state() == HeadParser::State::final) return true;  // trailers
  auto state = parser_.on_line(line);
  // Still inside a head: keep reading.
  if (state == HeadParser::State::reading) return true;
  // Cookies are saved for every completed head that set any, redirect heads included, before the
  // hop may stop.
  if (parser_.head_sets_cookies()) cookies_->save();
  // A redirect, followed or refused, ends the hop here; on_done() goes on once libcurl hands the handle back.
  if (state != HeadParser::State::final) return false;
  // Only the final head reaches the page; redirect heads stay inside the transfer.
  response_.deliver_head(parser_.head(), parser_.redirected());
  return true;
}

// Returning 0 makes libcurl abort with a write error. CURL_WRITEFUNC_PAUSE pauses the handle, and
// libcurl hands the same bytes again once it is resumed, so refused bytes are not lost.
size_t Transfer::on_body(char* data, size_t size, size_t count, void* self) noexcept {
  auto* transfer = static_cast<Transfer*>(self);
  auto length = size * count;
  try {
    switch (transfer->response_.push({data, length})) {
      case ResponsePipe::Push::taken:
        return length;
      case ResponsePipe::Push::full:
        return CURL_WRITEFUNC_PAUSE;
      case ResponsePipe::Push::closed:
        return 0;
    }
  } catch (...) {
    transfer->kept_error_ = std::current_exception();
  }
  // Reached after a kept exception, or if push() returned a value outside the three cases.
  return 0;
}

// The checks run in order of precedence. A kept exception comes first, since it also caused
// libcurl's error code. For example, a 302 to an allowed URL sets the parser to redirect and
// header_line() returns false, so code is a write error, yet the redirect branch runs first and
// sets the handle up again.
bool Transfer::on_done(CURLcode code) {
  std::optional<std::string> failure;
  if (kept_error_) {
    failure = text_of(kept_error_);
  } else if (parser_.state() == HeadParser::State::redirect) {
    parser_.follow_redirect();
    failure = apply_request();
    // True tells the engine to add the same handle again for the next hop.
    if (!failure) return true;
  } else if (parser_.state() == HeadParser::State::refused) {
    failure = parser_.failure();
  } else if (code != CURLE_OK) {
    // An error code after a head ended normally; the error buffer's detail wins over the generic
    // text.
    failure = error_text_[0] ? std::string(error_text_) : curl_easy_strerror(code);
  } else if (parser_.state() != HeadParser::State::final) {
    // The handle finished without error, yet the parser never reached a final head.
    failure = "the server sent no response";
  }
  // Every path except a followed redirect ends the pipe here, once for each call.
  response_.end(std::move(failure));
  return false;
}

void Transfer::resume() {
  // A cancelled transfer is left as it is.
  if (response_.cancelled()) return;
  curl_easy_pause(easy_.get(), CURLPAUSE_CONT);
}

void Transfer::fail(std::string failure) { response_.end(std::move(failure)); }

// libcurl calls this with the TLS library's context before the handshake; returning CURLE_OK lets
// the handshake go on with the extra CAs added.
CURLcode Transfer::on_tls_context(CURL*, void* ssl_ctx, void*) noexcept {
  shell::net::add_extra_cas(static_cast<SSL_CTX*>(ssl_ctx));
  return CURLE_OK;
}

}  // namespace http_plugin
