/*
 * Builds a random version-4 UUID: sixteen bytes from OpenSSL's generator, with the version and
 * variant bits forced, written as lower-case hex with hyphens after bytes 4, 6, 8 and 10.
 */
#include "asr/models/uuid.hpp"

#include <openssl/rand.h>

#include <array>
#include <random>

namespace audio_manager::asr {

std::string random_uuid_v4() {
  std::array<unsigned char, 16> bytes{};
  // If OpenSSL cannot supply the bytes, std::random_device fills them instead, keeping only the
  // low byte of each draw.
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    std::random_device device;
    for (auto& b : bytes) b = static_cast<unsigned char>(device());
  }
  // Byte 6's high nibble becomes 4 (the version) and byte 8's top two bits become 10 (the
  // variant).
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex[bytes[i] >> 4];
    out += hex[bytes[i] & 0xF];
  }
  return out;
}

}  // namespace audio_manager::asr
