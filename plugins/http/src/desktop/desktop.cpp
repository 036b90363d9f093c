#include "desktop/desktop.hpp"

namespace http_plugin::desktop {

HttpState::HttpState(std::filesystem::path cookie_file) : cookie_file_(std::move(cookie_file)) {}

HttpState::~HttpState() {
  if (engine_) engine_->stop();
}

Result<std::shared_ptr<CookieStore>> HttpState::started() {
  std::lock_guard lock(start_lock_);
  if (cookies_) return cookies_;
  // libcurl sets itself up thread-safely since 7.84; the flag keeps it to one call.
  static std::once_flag curl_ready;
  std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  auto cookies = CookieStore::open(cookie_file_);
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

Result<std::uint32_t> HttpState::fetch(ClientConfig config, const shell::CommandScopes& scopes) {
  auto scope = config::UrlScope::create(scopes);
  if (!scope) return error(std::move(scope).error());
  auto request = prepare_request(std::move(config), *scope);
  if (!request) return base::fail(std::move(request).error());
  auto cookies = started();
  if (!cookies) return base::fail(std::move(cookies).error());
  auto transfer = std::make_shared<Transfer>(std::move(*request), std::move(*scope), std::move(*cookies));
  std::weak_ptr<HttpState> self = weak_from_this();
  transfer->response().on_end([self, raw = transfer.get()] {
    if (auto state = self.lock()) state->forget(raw);
  });
  std::lock_guard lock(lock_);
  auto rid = next_id_++;
  resources_[rid] = {std::move(transfer), false};
  return rid;
}

std::shared_ptr<Transfer> HttpState::find(std::uint32_t rid, bool response) {
  std::lock_guard lock(lock_);
  auto it = resources_.find(rid);
  if (it == resources_.end() || it->second.response != response) return nullptr;
  return it->second.transfer;
}

void HttpState::send(std::uint32_t rid, shell::Responder responder) {
  std::shared_ptr<Transfer> transfer;
  std::uint32_t response_id = 0;
  {
    std::lock_guard lock(lock_);
    auto it = resources_.find(rid);
    if (it == resources_.end() || it->second.response) return responder.reject(unknown_resource(rid).error.message);
    transfer = it->second.transfer;
    // A request is sent once; its response takes the next id.
    for (const auto& [id, entry] : resources_)
      if (entry.response && entry.transfer == transfer)
        return responder.reject("request " + std::to_string(rid) + " was already sent");
    response_id = next_id_++;
    resources_[response_id] = {transfer, true};
  }
  transfer->response().await_head(std::move(responder), response_id);
  // After the exit event nothing goes out any more.
  if (!engine().start(transfer)) transfer->response().cancel();
}

void HttpState::read_body(std::uint32_t rid, shell::Responder responder) {
  auto transfer = find(rid, true);
  if (!transfer) return responder.reject(unknown_resource(rid).error.message);
  if (transfer->response().read(std::move(responder))) engine().resume(std::move(transfer));
}

Result<void> HttpState::cancel(std::uint32_t rid) {
  std::shared_ptr<Transfer> transfer;
  {
    std::lock_guard lock(lock_);
    auto it = resources_.find(rid);
    if (it == resources_.end()) return unknown_resource(rid);
    transfer = it->second.transfer;
  }
  if (transfer->response().cancel())
    engine().remove(std::move(transfer));
  else
    forget(transfer.get());
  return {};
}

void HttpState::forget(const Transfer* transfer) {
  std::lock_guard lock(lock_);
  std::erase_if(resources_, [&](const auto& entry) { return entry.second.transfer.get() == transfer; });
}

void HttpState::exit() {
  TransferEngine* engine = nullptr;
  std::shared_ptr<CookieStore> cookies;
  {
    std::lock_guard lock(start_lock_);
    exited_ = true;
    engine = engine_.get();
    cookies = cookies_;
  }
  if (!engine) return;
  engine->stop();
  cookies->save();
}

}  // namespace http_plugin::desktop
