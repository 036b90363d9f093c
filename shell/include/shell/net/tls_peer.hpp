#pragma once
// Per-connection side of a TLS client: which server the certificate must name,
// and why a failed handshake refused the certificate.

#include <optional>
#include <string>

// OpenSSL's connection handle (SSL), which Asio's ssl::stream::native_handle()
// returns; declared only, so that this header pulls in no OpenSSL header.
struct ssl_st;

namespace shell::net {

enum class HostKind { name, address };

// `address` for a literal IPv4 or IPv6 address, `name` otherwise.
HostKind host_kind(const std::string& host);

// Before the handshake: the certificate must name `host`. A name is also sent as
// the server name (SNI); an address is matched against the certificate's IP
// addresses and not sent, as the server name carries host names only.
void set_expected_server(ssl_st* ssl, const std::string& host, HostKind kind);

// After a failed handshake: why verification refused the peer's certificate, in
// OpenSSL's words ("hostname mismatch", "unable to get local issuer
// certificate", ...), or nothing when the handshake failed for another reason.
std::optional<std::string> certificate_refusal(const ssl_st* ssl);

}  // namespace shell::net
