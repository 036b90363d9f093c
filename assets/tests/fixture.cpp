/*
 * Reads the fixture build from disk and hashes script text through OpenSSL's one-shot EVP digest.
 * files_below walks the tree with read_bytes and keys each regular file by its path relative to
 * `dir`, with a leading "/" and "/" separators.
 */
#include "fixture.hpp"

#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fixture {

std::string read_bytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // Moving the stream hands over its buffer instead of copying the contents.
  return std::move(bytes).str();
}

std::map<std::string, std::string> files_below(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
    if (entry.is_regular_file())
      files["/" + entry.path().lexically_relative(dir).generic_string()] = read_bytes(entry.path());
  return files;
}

std::string csp_hash(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  // SHA-256 gives 32 bytes, which Base64 turns into 44 characters plus the NUL that
  // EVP_EncodeBlock writes, so 64 bytes are enough.
  unsigned char text[64];
  int length = EVP_EncodeBlock(text, digest, static_cast<int>(size));
  return "'sha256-" + std::string(reinterpret_cast<char*>(text), static_cast<std::size_t>(length)) + "'";
}

}  // namespace fixture
