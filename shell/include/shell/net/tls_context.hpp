#pragma once
// TLS client settings shared by every outgoing connection: the system's trusted
// roots plus any certificate authority a test or the page bridge adds.

#include <openssl/types.h>

#include <memory>
#include <string>

#include "base/result.hpp"

// Declared only: the files that configure a context or build a stream on it
// include <boost/asio/ssl/context.hpp> themselves.
namespace boost::asio::ssl {
class context;
}

namespace shell::net {

// Adds a PEM file of certificate authorities trusted beside the system's. The
// application itself never calls this.
base::Status trust_extra_ca_file(const std::string& pem_path);

// Whether trust_extra_ca_file has added any.
bool extra_cas_trusted();

// Adds the certificate authorities of trust_extra_ca_file to the trust store
// of `ctx`: for client_tls_context, and for TLS stacks other than Asio's that
// hand over their OpenSSL context (libcurl's CURLOPT_SSL_CTX_FUNCTION).
void add_extra_cas(SSL_CTX* ctx) noexcept;

// A client context that verifies the peer against the trusted roots. Callers
// still name the expected server per connection (shell/net/tls_peer.hpp).
std::shared_ptr<boost::asio::ssl::context> client_tls_context();

}  // namespace shell::net
