// The recognition client's address parser. An address it accepts gives a host
// of lower-case letters, digits, ".", "_" and "-", and a target that starts
// with "/" and holds only visible ASCII; reading back "wss://", the host, the
// port and the target gives the same request.
//
// Input: the address.
#include <algorithm>
#include <string>

#include "asr/ws_client/connection.hpp"
#include "fuzz_check.hpp"

namespace {

bool host_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

bool visible_ascii(char c) { return c > 0x20 && c < 0x7F; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view url(reinterpret_cast<const char*>(data), size);
  const auto request = audio_manager::asr::parse_wss_url(url);
  if (!request) return 0;
  const auto shown = [&] {
    return fuzz::printable(url) + " -> host " + fuzz::printable(request->host) + ", port " +
           std::to_string(request->port) + ", target " + fuzz::printable(request->target);
  };
  FUZZ_CHECK(!request->host.empty() && std::all_of(request->host.begin(), request->host.end(), host_character),
             shown());
  FUZZ_CHECK(request->target.starts_with('/') &&
                 std::all_of(request->target.begin(), request->target.end(), visible_ascii),
             shown());

  const auto again = audio_manager::asr::parse_wss_url("wss://" + request->host + ":" +
                                                       std::to_string(request->port) + request->target);
  FUZZ_CHECK(again && again->host == request->host && again->port == request->port &&
                 again->target == request->target,
             shown());
  return 0;
}
