// The local origin's request paths and lookup, over the test fixture's table.
// A decoded path is well-formed UTF-8 without NUL; every request is answered
// 200 with a content type, or 404 naming the decoded path; a file asked for
// with any of its bytes percent-encoded (either case of hex digit) is served
// as when it is asked for plainly.
//
// Input: one byte choosing the form, then
//   0  a request path;
//   1  a file's number, then one byte per path byte choosing how it is written.
#include <string>

#include "asset_tables/fixture_build.hpp"
#include "assets/asset_origin_server.hpp"
#include "assets/request_path.hpp"
#include "fuzz_check.hpp"
#include "fuzz_input.hpp"
#include "utf8.hpp"

namespace {

const assets::AssetOriginServer& server() {
  static const assets::AssetOriginServer made(assets::fixture_build(), {{"default-src", {"'self'"}}});
  return made;
}

bool has_header(const shell::LocalResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers)
    if (key == name) return true;
  return false;
}

void check_any_path(std::string_view path) {
  const auto decoded = assets::decode_request_path(path);
  FUZZ_CHECK(fuzz::is_well_formed_utf8(decoded) && decoded.find('\0') == std::string::npos,
             fuzz::printable(path) + " -> " + fuzz::printable(decoded));
  const auto response = server().serve(path);
  if (response.status == 404) {
    FUZZ_CHECK(response.body == "asset not found: " + decoded, fuzz::printable(response.body));
    return;
  }
  FUZZ_CHECK(response.status == 200 && has_header(response, "Content-Type"),
             fuzz::printable(path) + " -> " + std::to_string(response.status));
}

void check_encoded_file(fuzz::Input& input) {
  const auto files = assets::fixture_build().list();
  const std::string path(files[input.byte() % files.size()].first);
  static constexpr char upper[] = "0123456789ABCDEF";
  static constexpr char lower[] = "0123456789abcdef";
  std::string request;
  for (unsigned char c : path) {
    const std::uint8_t how = input.byte();
    if (how % 3 == 0) {
      request += static_cast<char>(c);
    } else {
      const char* hex = how % 3 == 1 ? upper : lower;
      request += '%';
      request += hex[c >> 4];
      request += hex[c & 0xF];
    }
  }
  const auto plain = server().serve(path);
  const auto encoded = server().serve(request);
  FUZZ_CHECK(plain.status == 200 && encoded.status == 200 && encoded.body == plain.body &&
                 encoded.headers == plain.headers,
             path + " asked for as " + request + ": " + std::to_string(encoded.status));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  if (input.byte() % 2 == 0)
    check_any_path(input.rest());
  else
    check_encoded_file(input);
  return 0;
}
