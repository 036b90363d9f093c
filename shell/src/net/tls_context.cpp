#include "shell/net/tls_context.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <boost/asio/ssl/context.hpp>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

namespace shell::net {

namespace {
std::mutex extra_lock;
std::vector<std::string> extra_pems;
}  // namespace

base::Status trust_extra_ca_file(const std::string& pem_path) {
  std::ifstream in(pem_path);
  if (!in) return base::fail("cannot read certificate authority file " + pem_path);
  std::ostringstream text;
  text << in.rdbuf();
  std::lock_guard lock(extra_lock);
  extra_pems.push_back(text.str());
  return {};
}

bool extra_cas_trusted() {
  std::lock_guard lock(extra_lock);
  return !extra_pems.empty();
}

void add_extra_cas(SSL_CTX* ctx) noexcept {
  X509_STORE* store = SSL_CTX_get_cert_store(ctx);
  std::lock_guard lock(extra_lock);
  for (const auto& pem : extra_pems) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (!bio) continue;
    while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
      // A certificate the store holds already is refused; the store still trusts it.
      X509_STORE_add_cert(store, cert);
      X509_free(cert);
    }
    BIO_free(bio);
  }
  // Reading stops with an end-of-input error that means nothing here.
  ERR_clear_error();
}

std::shared_ptr<boost::asio::ssl::context> client_tls_context() {
  auto ctx = std::make_shared<boost::asio::ssl::context>(boost::asio::ssl::context::tls_client);
  ctx->set_default_verify_paths();
  ctx->set_verify_mode(boost::asio::ssl::verify_peer);
  // A bad extra file only means no extra trust.
  add_extra_cas(ctx->native_handle());
  return ctx;
}

}  // namespace shell::net
