#pragma once
// The front-end files compiled into the program: one read-only blob of paths
// and Brotli streams, and a constant index over it (a hash-and-displace
// perfect hash keyed by the "/"-rooted path). Both are generated when the
// program is built; nothing is read or parsed at start-up.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assets/perfect_hash.hpp"

namespace assets {

// One file: where its path and its stored stream lie in the blob. Files with
// byte-identical contents point at the same stream.
struct AssetRecord {
  std::uint32_t path_offset;
  std::uint32_t path_size;
  std::uint32_t data_offset;
  std::uint32_t data_size;
};

// The hash sources of one page's own script elements.
struct PageScripts {
  std::string_view page;
  std::span<const std::string_view> hashes;
};

struct AssetIndex {
  std::uint64_t key = 0;
  std::span<const phf::Displacement> displacements;
  std::span<const AssetRecord> entries;  // in slot order
  // "'sha256-…'" of every JavaScript file, in path order.
  std::span<const std::string_view> script_hashes;
  std::span<const PageScripts> page_scripts;
};

class AssetTable {
 public:
  constexpr AssetTable(const AssetIndex& index, std::string_view blob) : index_(&index), blob_(blob) {}

  // The stored stream of `path` (exact bytes, "/"-rooted), or nothing.
  std::optional<std::string_view> find(std::string_view path) const;
  // The unpacked bytes of `path`; nothing when the path is absent or its stream does not decode.
  std::optional<std::string> get(std::string_view path) const;
  // Every (path, stored stream) pair, in table order.
  std::vector<std::pair<std::string_view, std::string_view>> list() const;
  // The script sources a page's policy allows: every script file's hash, then
  // the hashes of the page's own script elements.
  std::vector<std::string_view> script_hashes(std::string_view page) const;

  std::size_t size() const { return index_->entries.size(); }
  const AssetIndex& index() const { return *index_; }
  std::string_view blob() const { return blob_; }

 private:
  std::string_view text_at(std::uint32_t offset, std::uint32_t size) const;

  const AssetIndex* index_;
  std::string_view blob_;
};

// Decodes one whole Brotli stream; nothing when it is corrupt, truncated or
// followed by stray bytes.
std::optional<std::string> decompress(std::string_view stream);

}  // namespace assets
