#include "shell/net/tls_context.hpp"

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

std::vector<std::string> extra_ca_pems() {
  std::lock_guard lock(extra_lock);
  return extra_pems;
}

std::shared_ptr<boost::asio::ssl::context> client_tls_context() {
  auto ctx = std::make_shared<boost::asio::ssl::context>(boost::asio::ssl::context::tls_client);
  ctx->set_default_verify_paths();
  ctx->set_verify_mode(boost::asio::ssl::verify_peer);
  std::lock_guard lock(extra_lock);
  for (const auto& pem : extra_pems) {
    boost::system::error_code ignored;  // a bad extra file only means no extra trust
    ctx->add_certificate_authority(boost::asio::buffer(pem), ignored);
  }
  return ctx;
}

}  // namespace shell::net
