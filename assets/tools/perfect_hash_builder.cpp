/*
 * Searches for a hash-and-displace perfect hash over n keys into n slots. A seeded hash splits the
 * keys into buckets, and each bucket gets the first displacement pair that sends all its keys to
 * free slots. build_perfect_hash draws up to key_attempts seeds from a fixed splitmix64 state and
 * retries place_buckets with each seed.
 */
#include "perfect_hash_builder.hpp"

#include <algorithm>
#include <numeric>

namespace asset_pack {

namespace {

// Each call adds a fixed increment to `state` and mixes the result, so the same starting state
// always yields the same seed sequence.
std::uint64_t splitmix64(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

// If two keys are equal, every seed fails, and the search gives up after this many.
constexpr int key_attempts = 64;

// Places every bucket, largest first, at the first displacement under which
// all its keys land on free slots.
bool place_buckets(const std::vector<assets::phf::Hashes>& hashes, PerfectHash& table) {
  const auto n = static_cast<std::uint32_t>(hashes.size());
  const auto buckets = assets::phf::bucket_count(n);
  std::vector<std::vector<std::uint32_t>> members(buckets);
  for (std::uint32_t i = 0; i < n; ++i) members[assets::phf::bucket(hashes[i], buckets)].push_back(i);
  std::vector<std::uint32_t> order(buckets);
  std::iota(order.begin(), order.end(), 0u);
  // Stable, so buckets of equal size keep their index order and the result stays deterministic.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return members[a].size() > members[b].size(); });

  std::vector<bool> taken(n, false);
  table.displacements.assign(buckets, {});
  table.slot_of.assign(n, 0);
  std::vector<std::uint32_t> slots;
  for (std::uint32_t b : order) {
    if (members[b].empty()) continue;
    bool placed = false;
    // Pairs are tried in increasing order, at most n·n of them, and the first that fits wins.
    for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
      for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
        slots.clear();
        for (std::uint32_t i : members[b]) {
          auto s = assets::phf::slot(hashes[i], {d1, d2}, n);
          // A slot already taken, or one claimed twice within this bucket, rejects the pair; the
          // early break leaves `slots` shorter than the bucket.
          if (taken[s] || std::find(slots.begin(), slots.end(), s) != slots.end()) break;
          slots.push_back(s);
        }
        if (slots.size() != members[b].size()) continue;
        for (std::size_t k = 0; k < slots.size(); ++k) {
          taken[slots[k]] = true;
          table.slot_of[members[b][k]] = slots[k];
        }
        table.displacements[b] = {d1, d2};
        placed = true;
      }
    }
    // One bucket that cannot be placed fails the whole seed; the next attempt resets the partly
    // filled table through assign.
    if (!placed) return false;
  }
  return true;
}

}  // namespace

std::optional<PerfectHash> build_perfect_hash(const std::vector<std::string>& keys) {
  PerfectHash table;
  // No keys give key 0 and empty vectors.
  if (keys.empty()) return table;
  std::uint64_t state = 0x51ed270b27d4c3a1ull;
  for (int attempt = 0; attempt < key_attempts; ++attempt) {
    table.key = splitmix64(state);
    std::vector<assets::phf::Hashes> hashes;
    hashes.reserve(keys.size());
    for (const auto& k : keys) hashes.push_back(assets::phf::hash(table.key, k));
    if (place_buckets(hashes, table)) return table;
  }
  return std::nullopt;
}

}  // namespace asset_pack
