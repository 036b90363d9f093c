#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "assets/perfect_hash.hpp"

namespace asset_pack {

struct PerfectHash {
  std::uint64_t key = 0;
  std::vector<assets::phf::Displacement> displacements;
  std::vector<std::uint32_t> slot_of;  // slot of keys[i]
};

// Chooses a hash key and displacements under which every key lands on a slot
// of its own. Deterministic: the same keys give the same table. Nothing when
// no key out of many works (two equal keys, for one).
std::optional<PerfectHash> build_perfect_hash(const std::vector<std::string>& keys);

}  // namespace asset_pack
