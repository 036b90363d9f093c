/*
 * Builds the JSON text {"data": ...} for a screenshot answer from encoded image bytes. The bytes
 * go either into a Base64 data URL or into a compact array of decimal numbers. base64 encodes in
 * chunks with OpenSSL's EVP_EncodeBlock, and screenshot_text uses it for the URL form. The array
 * form is written straight into a presized buffer from the byte_decimals table.
 */
#include "desktop/screenshot_text.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

#include "shell/byte_decimals.hpp"

namespace app_func::desktop {

std::string base64(std::span<const std::uint8_t> bytes) {
  // Four characters for each started group of three bytes, plus one for the terminating NUL that
  // EVP_EncodeBlock writes; for 4 bytes that is (6 / 3) * 4 + 1 = 9.
  std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
  auto* cursor = reinterpret_cast<unsigned char*>(out.data());
  // EVP_EncodeBlock takes an int length; whole groups of three keep every
  // chunk but the last free of padding.
  constexpr std::size_t chunk = std::size_t{3} << 20;
  for (std::size_t offset = 0; offset < bytes.size(); offset += chunk) {
    auto length = std::min(chunk, bytes.size() - offset);
    // The return value leaves out the NUL, so the cursor stops on it and the next chunk writes
    // over it, keeping the text unbroken.
    cursor += EVP_EncodeBlock(cursor, bytes.data() + offset, static_cast<int>(length));
  }
  // Drops the last NUL, so an empty input gives an empty string.
  out.resize(static_cast<std::size_t>(cursor - reinterpret_cast<unsigned char*>(out.data())));
  return out;
}

std::string screenshot_text(std::span<const std::uint8_t> bytes, std::string_view media_type, bool as_data_url) {
  constexpr std::string_view head = "{\"data\":";
  std::string out;
  if (as_data_url) {
    // Only a capacity hint: the exact Base64 length comes from base64 itself.
    out.reserve(head.size() + media_type.size() + bytes.size() / 3 * 4 + 24);
    out += head;
    out += "\"data:";
    out += media_type;
    out += ";base64,";
    out += base64(bytes);
    out += "\"}";
    return out;
  }
  // At most three digits and one comma per byte, plus '[', ']' and '}'; the 6 bytes
  // 0,9,10,99,100,255 need 17 of the 24 array characters.
  out.resize(head.size() + bytes.size() * 4 + 3);
  char* cursor = out.data();
  std::memcpy(cursor, head.data(), head.size());
  cursor += head.size();
  *cursor++ = '[';
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) *cursor++ = ',';
    // Each entry holds a byte's decimal digits and their count, so no number is formatted at run
    // time.
    const auto& d = shell::byte_decimals[bytes[i]];
    std::memcpy(cursor, d.text, d.length);
    cursor += d.length;
  }
  *cursor++ = ']';
  *cursor++ = '}';
  // Shrinks the string to the characters actually written.
  out.resize(static_cast<std::size_t>(cursor - out.data()));
  return out;
}

}  // namespace app_func::desktop
