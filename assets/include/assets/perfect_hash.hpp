#pragma once
// The hash-and-displace scheme of the asset table. The generator chooses a key
// and one displacement pair per bucket so that every path lands on a slot of
// its own; the lookup repeats the same arithmetic.

#include <cstdint>
#include <string_view>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace assets::phf {

// Average number of paths per bucket: the displacement table has ceil(n / 5) pairs.
inline constexpr std::uint32_t paths_per_bucket = 5;

struct Displacement {
  std::uint32_t d1 = 0;
  std::uint32_t d2 = 0;
};

// Three independent parts of one 128-bit hash of the path's bytes.
struct Hashes {
  std::uint32_t g;   // selects the bucket
  std::uint32_t f1;  // scaled by d1
  std::uint32_t f2;  // added to d2
};

inline Hashes hash(std::uint64_t key, std::string_view text) {
  XXH128_hash_t h = XXH3_128bits_withSeed(text.data(), text.size(), key);
  return {static_cast<std::uint32_t>(h.high64 >> 32), static_cast<std::uint32_t>(h.low64),
          static_cast<std::uint32_t>(h.low64 >> 32)};
}

inline constexpr std::uint32_t bucket_count(std::uint32_t entries) {
  return (entries + paths_per_bucket - 1) / paths_per_bucket;
}

inline constexpr std::uint32_t bucket(const Hashes& h, std::uint32_t buckets) { return h.g % buckets; }

// Unsigned 32-bit arithmetic wraps, on purpose: the generator and the lookup agree on it.
inline constexpr std::uint32_t slot(const Hashes& h, Displacement d, std::uint32_t entries) {
  return (d.d2 + h.f1 * d.d1 + h.f2) % entries;
}

}  // namespace assets::phf
