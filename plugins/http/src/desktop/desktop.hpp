#pragma once
// The plug-in's state: the cookie store, the transfer engine and the table of
// requests and responses by id. libcurl, the cookies and the transfer thread
// start with the first request, so a page that never fetches pays for none.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "desktop/client_config.hpp"
#include "desktop/cookie_store.hpp"
#include "desktop/transfer.hpp"
#include "desktop/transfer_engine.hpp"
#include "shell/authority.hpp"

namespace http_plugin::desktop {

class HttpState : public std::enable_shared_from_this<HttpState> {
 public:
  // `cookie_file` was prepared by the setup step.
  explicit HttpState(std::filesystem::path cookie_file);
  ~HttpState();

  // Checks the request against the scopes and keeps it under a new request id.
  Result<std::uint32_t> fetch(ClientConfig config, const shell::CommandScopes& scopes);
  // Starts the request; answers with the response head and its response id.
  void send(std::uint32_t rid, shell::Responder responder);
  // Answers with the next body bytes; an empty array ends the body.
  void read_body(std::uint32_t rid, shell::Responder responder);
  Result<void> cancel(std::uint32_t rid);

  // Ends every transfer and writes the cookies; returns when they are written.
  void exit();

 private:
  struct Entry {
    std::shared_ptr<Transfer> transfer;
    bool response = false;
  };
  std::shared_ptr<Transfer> find(std::uint32_t rid, bool response);
  void forget(const Transfer* transfer);
  // The cookie store, started with the engine on the first call.
  Result<std::shared_ptr<CookieStore>> started();
  // Set once a request was made; a request id is only ever handed out after that.
  TransferEngine& engine();

  const std::filesystem::path cookie_file_;
  std::mutex start_lock_;
  bool exited_ = false;
  std::shared_ptr<CookieStore> cookies_;
  std::unique_ptr<TransferEngine> engine_;
  std::mutex lock_;
  std::uint32_t next_id_ = 1;
  std::unordered_map<std::uint32_t, Entry> resources_;
};

}  // namespace http_plugin::desktop
