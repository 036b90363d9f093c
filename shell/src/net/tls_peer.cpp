/*
 * Helpers for checking a TLS server. host_kind tells an IP literal from a host name,
 * set_expected_server tells OpenSSL which identity the certificate must match, and
 * certificate_refusal gives the verification result as text.
 */
#include "shell/net/tls_peer.hpp"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio/ip/address.hpp>

namespace shell::net {

HostKind host_kind(const std::string& host) {
  boost::system::error_code not_an_address;
  // The error-code overload reports failure instead of throwing; the parsed address itself is not
  // kept.
  boost::asio::ip::make_address(host, not_an_address);
  return not_an_address ? HostKind::name : HostKind::address;
}

void set_expected_server(ssl_st* ssl, const std::string& host, HostKind kind) {
  // An IP literal is checked against the certificate's addresses, and no server name is sent for
  // it.
  if (kind == HostKind::address) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str());
    return;
  }
  // A name is both sent as the server name and required to match the certificate.
  SSL_set_tlsext_host_name(ssl, host.c_str());
  SSL_set1_host(ssl, host.c_str());
}

// nullopt means verification passed; otherwise OpenSSL's text for the error is returned.
std::optional<std::string> certificate_refusal(const ssl_st* ssl) {
  auto verdict = SSL_get_verify_result(ssl);
  if (verdict == X509_V_OK) return std::nullopt;
  return X509_verify_cert_error_string(verdict);
}

}  // namespace shell::net
