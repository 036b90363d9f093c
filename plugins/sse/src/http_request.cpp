/*
 * Builds and checks an HttpRequest before any connection is made. The URL first has loosely
 * written bytes percent-encoded, is parsed as an absolute URI and gets its scheme lowercased. An
 * http or https URL must have a non-empty host, an explicit port must fit in 16 bits, and each
 * header must be a token name with a value free of control characters. Only then does
 * build_request return the request, keeping the caller's header order.
 */
#include "http_request.hpp"

#include <boost/url/parse.hpp>

namespace sse {

namespace {

bool is_token_char(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  // OR-ing 0x20 folds uppercase ASCII letters onto lowercase, so one range check covers both.
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

base::Unexpected<BuildError> unbuildable() {
  return base::fail(BuildError{BuildFailure::unbuildable, "expected a cloneable request"});
}

// Percent-encodes the bytes that browsers encode before parsing an address
// (spaces, non-ASCII text, a few delimiters), so such addresses still parse.
std::string encode_loose_bytes(std::string_view url) {
  constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(url.size());
  for (char ch : url) {
    auto c = static_cast<unsigned char>(ch);
    bool loose = c >= 0x80 || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`' || c == '{' || c == '}' ||
                 c == '|' || c == '^';
    if (!loose) {
      out += ch;
      continue;
    }
    out += '%';
    out += hex[c >> 4];
    out += hex[c & 0xF];
  }
  return out;
}

}  // namespace

bool is_header_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (!is_token_char(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool is_header_value(std::string_view value) {
  for (char ch : value) {
    auto c = static_cast<unsigned char>(ch);
    // Rejecting CR and LF keeps a value from breaking the request text into extra lines.
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

base::Result<HttpRequest, BuildError> build_request(std::string_view url,
                                                     std::vector<std::pair<std::string, std::string>> headers) {
  // The count is checked first, before any URL work.
  if (headers.size() > max_request_headers) {
    return base::fail(BuildError{BuildFailure::too_many_headers,
                                  "too many headers: " + std::to_string(headers.size()) + " given, at most " +
                                      std::to_string(max_request_headers) + " allowed"});
  }
  auto encoded = encode_loose_bytes(url);
  auto parsed = boost::urls::parse_uri(encoded);
  if (!parsed) return unbuildable();
  boost::urls::url target(*parsed);
  target.normalize_scheme();
  auto scheme = target.scheme();
  if ((scheme == "http" || scheme == "https") && (!target.has_authority() || target.encoded_host().empty()))
    return unbuildable();
  // The five-digit check comes first, so stoul never sees a number too large for it. "65536"
  // fails, while an empty port after a bare colon passes here.
  if (target.has_port() && !target.port().empty() &&
      (target.port().size() > 5 || std::stoul(std::string(target.port())) > 65535))
    return unbuildable();
  for (const auto& [name, value] : headers) {
    if (!is_header_name(name) || !is_header_value(value)) return unbuildable();
  }
  return HttpRequest{std::move(target), std::move(headers)};
}

}  // namespace sse
