/*
 * Coordinates the plug-in's HTTP work per page document. fetch checks a request against the URL
 * scopes, starts libcurl, the cookie store and the engine on first use, and files the transfer in
 * the request table; send gives it a response id and hands it to the engine; read_body pulls body
 * chunks and resumes a paused transfer. start_lock_ guards startup, exit state, engine and
 * cookies, while lock_ guards only the table; responders, responses and the engine are called
 * after lock_ is released. Close and end callbacks hold weak pointers, so they do nothing once the
 * state is gone.
 */
#include "desktop/desktop.hpp"

namespace http_plugin::desktop {

HttpState::HttpState(std::filesystem::path cookie_file) : cookie_file_(std::move(cookie_file)) {}

HttpState::~HttpState() {
  // Members are destroyed in reverse order of declaration, so the engine goes before cookies_.
  if (engine_) engine_->stop();
}

Result<std::shared_ptr<CookieStore>> HttpState::started() {
  std::lock_guard lock(start_lock_);
  // Later calls get the same store; startup runs once per state.
  if (cookies_) return cookies_;
  // libcurl sets itself up thread-safely since 7.84; the flag keeps it to one call.
  static std::once_flag curl_ready;
  std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  auto cookies = CookieStore::open(cookie_file_);
  // A failed open keeps nothing, so the next fetch tries again.
  if (!cookies) return cookies;
  engine_ = std::make_unique<TransferEngine>();
  // After the exit event nothing goes out any more.
  if (exited_) engine_->stop();
  cookies_ = std::move(*cookies);
  return cookies_;
}

TransferEngine& HttpState::engine() {
  std::lock_guard lock(start_lock_);
  return *engine_;
}

void HttpState::track(const Document& document) {
  {
    std::lock_guard lock(lock_);
    // open is false for a table already open, so the close hook is registered once per document;
    // an empty document gets a table but no hook.
    if (!table_.open(document) || !document) return;
  }
  // Outside the lock: a document that has gone already releases at once.
  document->on_close([state = weak_from_this(), gone = Owner(document)] {
    if (auto held = state.lock()) held->release(gone);
  });
}

void HttpState::release(const Owner& document) {
  std::vector<std::shared_ptr<Transfer>> released;
  {
    std::lock_guard lock(lock_);
    // The transfers are ended outside lock_ because end can reach forget, which takes lock_
    // itself.
    released = table_.release(document);
  }
  // What still waits for an answer is answered "request cancelled", and
  // the unread body is freed.
  for (auto& transfer : released) end(document, std::move(transfer));
}

Result<std::uint32_t> HttpState::fetch(const Document& document, ClientConfig config,
                                       const shell::CommandScopes& scopes) {
  auto scope = config::UrlScope::create(scopes);
  if (!scope) return error(std::move(scope).error());
  auto request = prepare_request(std::move(config), *scope);
  if (!request) return base::fail(std::move(request).error());
  auto cookies = started();
  if (!cookies) return base::fail(std::move(cookies).error());
  auto transfer = std::make_shared<Transfer>(std::move(*request), std::move(*scope), std::move(*cookies));
  // When the response ends its ids leave the table; the raw pointer is only compared in forget,
  // and the weak self keeps the transfer from holding the state.
  transfer->response().on_end([self = weak_from_this(), owner = Owner(document), raw = transfer.get()] {
    if (auto state = self.lock()) state->forget(owner, raw);
  });
  track(document);
  std::lock_guard lock(lock_);
  auto rid = table_.add(document, std::move(transfer));
  // add fails only if the document closed between track and here, since release erased its table.
  if (!rid) return page_gone();
  return *rid;
}

void HttpState::send(const Document& document, std::uint32_t rid, shell::Responder responder) {
  std::shared_ptr<Transfer> transfer;
  std::uint32_t response_id = 0;
  {
    std::lock_guard lock(lock_);
    // Example: fetch returned 1, send(1) gets response id 2, a second send(1) is refused as
    // already sent.
    auto added = table_.add_response(document, rid);
    if (!added) return responder.reject(added.error().message);
    response_id = *added;
    transfer = table_.find(document, rid);
  }
  // The head waiter is set before the engine starts, so a head cannot arrive with nobody to
  // answer.
  transfer->response().await_head(std::move(responder), response_id);
  // After the exit event nothing goes out any more.
  if (!engine().start(transfer)) transfer->response().cancel();
}

void HttpState::read_body(const Document& document, std::uint32_t rid, shell::Responder responder) {
  std::shared_ptr<Transfer> transfer;
  {
    std::lock_guard lock(lock_);
    transfer = table_.find_response(document, rid);
  }
  // find_response matches only response ids, so a request id is refused here.
  if (!transfer) return responder.reject(unknown_resource(rid).error.message);
  // read is true when a paused transfer's buffer has fallen below the limit; only then is it
  // resumed.
  if (transfer->response().read(std::move(responder))) engine().resume(std::move(transfer));
}

Result<void> HttpState::cancel(const Document& document, std::uint32_t rid) {
  std::shared_ptr<Transfer> transfer;
  {
    std::lock_guard lock(lock_);
    transfer = table_.find(document, rid);
  }
  if (!transfer) return unknown_resource(rid);
  // Works on a request id or a response id alike, since both entries share one transfer.
  end(document, std::move(transfer));
  return {};
}

void HttpState::end(const Owner& document, std::shared_ptr<Transfer> transfer) {
  // cancel is false once the page had its last answer or the response was cancelled, and then only
  // the ids are dropped.
  if (transfer->response().cancel())
    engine().remove(std::move(transfer));
  else
    forget(document, transfer.get());
}

void HttpState::forget(const Owner& document, const Transfer* transfer) {
  std::lock_guard lock(lock_);
  table_.forget(document, transfer);
}

std::size_t HttpState::held() const {
  std::lock_guard lock(lock_);
  return table_.size();
}

void HttpState::exit() {
  TransferEngine* engine = nullptr;
  std::shared_ptr<CookieStore> cookies;
  {
    std::lock_guard lock(start_lock_);
    // Set under start_lock_ so a started() after this stops its new engine at once.
    exited_ = true;
    engine = engine_.get();
    cookies = cookies_;
  }
  // Nothing was started, so there are no cookies to write.
  if (!engine) return;
  // Runs outside start_lock_, so engine() and started() callers are not held up while the engine
  // stops and the file is written.
  engine->stop();
  cookies->save();
}

}  // namespace http_plugin::desktop
