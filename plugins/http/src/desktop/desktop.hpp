#pragma once
// The plug-in's state: the cookie store, the transfer engine and the table of
// requests and responses by page document and id. libcurl, the cookies and the
// transfer thread start with the first request, so a page that never fetches
// pays for none. When a document goes, its requests and responses are
// cancelled, taken off the wire and released.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

#include "desktop/client_config.hpp"
#include "desktop/cookie_store.hpp"
#include "desktop/request_table.hpp"
#include "desktop/transfer.hpp"
#include "desktop/transfer_engine.hpp"
#include "shell/authority.hpp"

namespace http_plugin::desktop {

class HttpState : public std::enable_shared_from_this<HttpState> {
 public:
  // `cookie_file` was prepared by the setup step.
  explicit HttpState(std::filesystem::path cookie_file);
  ~HttpState();

  using Document = std::shared_ptr<shell::ChannelHost>;

  // Checks the request against the scopes and keeps it for `document` under
  // a new request id.
  Result<std::uint32_t> fetch(const Document& document, ClientConfig config, const shell::CommandScopes& scopes);
  // Starts the request; answers with the response head and its response id.
  void send(const Document& document, std::uint32_t rid, shell::Responder responder);
  // Answers with the next body bytes; an empty array ends the body.
  void read_body(const Document& document, std::uint32_t rid, shell::Responder responder);
  Result<void> cancel(const Document& document, std::uint32_t rid);

  // Ends every transfer and writes the cookies; returns when they are written.
  void exit();

  // Requests and responses held for all documents together.
  std::size_t held() const;

 private:
  // Ties what `document` will hold to its life: when it goes, that goes.
  void track(const Document& document);
  void release(const Owner& document);
  void forget(const Owner& document, const Transfer* transfer);
  // Cancels `transfer` and takes it off the wire, or only drops its ids when
  // the page had its last answer already.
  void end(const Owner& document, std::shared_ptr<Transfer> transfer);
  // The cookie store, started with the engine on the first call.
  Result<std::shared_ptr<CookieStore>> started();
  // Set once a request was made; a request id is only ever handed out after that.
  TransferEngine& engine();

  const std::filesystem::path cookie_file_;
  std::mutex start_lock_;
  bool exited_ = false;
  std::shared_ptr<CookieStore> cookies_;
  std::unique_ptr<TransferEngine> engine_;
  mutable std::mutex lock_;
  RequestTable table_;
};

}  // namespace http_plugin::desktop
