/*
 * Checks JPEG, TIFF and ICO bytes against their own structure and tells whether data the structure
 * announces lies past the end of the bytes. The three checks share byte_at, number_at and fits,
 * and each multi-byte number is read only after fits has confirmed its range.
 */
#include "image_data_ends.hpp"

#include <cstdint>

namespace shell::webkitgtk {

namespace {

// Returns a 32-bit value so that number_at shifts a byte left by 24 on an unsigned type, never a
// signed int.
std::uint32_t byte_at(std::string_view bytes, std::size_t at) { return static_cast<unsigned char>(bytes[at]); }

// An unsigned number of `size` bytes at `at`; the caller has checked that they are there.
std::uint32_t number_at(std::string_view bytes, std::size_t at, std::size_t size, bool big_endian) {
  // Big-endian puts the first byte highest: the bytes 0x01 0x02 read as 0x0102 big-endian and
  // 0x0201 little-endian.
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < size; ++i)
    value |= byte_at(bytes, at + i) << (8 * (big_endian ? size - 1 - i : i));
  return value;
}

// The sum is taken in 64 bits, so an offset from the file plus a large size does not wrap:
// 0xFFFFFFF0 plus 0x20 gives 0x100000010, past any input.
bool fits(std::string_view bytes, std::uint64_t at, std::uint64_t size) { return at + size <= bytes.size(); }

}  // namespace

bool jpeg_ends_early(std::string_view bytes) {
  constexpr std::uint32_t scan = 0xda, end_of_image = 0xd9;
  std::size_t at = 2;  // after the start-of-image marker
  // A marker takes two bytes; bytes that end inside one drop out of the loop to the final true.
  while (at + 1 < bytes.size()) {
    if (byte_at(bytes, at) != 0xff) return false;  // not a marker: bad data, for the loader to judge
    const std::uint32_t marker = byte_at(bytes, at + 1);
    at += 2;
    if (marker == 0xff) {  // fill byte
      // Steps back one byte so that the second 0xFF starts the next marker.
      --at;
      continue;
    }
    if (marker == end_of_image) return false;
    // 0x01 and the restart markers 0xD0 to 0xD7 carry no length field.
    const bool standalone = marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7);
    if (standalone) continue;
    // A segment's length counts its own two bytes, so adding it at the length's start lands on the
    // next marker: a length of 16 at offset 20 gives 36.
    if (!fits(bytes, at, 2)) return true;
    at += number_at(bytes, at, 2, true);
    // Only a scan is followed by entropy-coded data.
    if (marker != scan) continue;
    // Entropy-coded data up to the next marker: 0xFF there is followed by 0
    // (a stuffed byte) or a restart marker.
    for (; at + 1 < bytes.size(); ++at) {
      const std::uint32_t next = byte_at(bytes, at + 1);
      if (byte_at(bytes, at) == 0xff && next != 0 && (next < 0xd0 || next > 0xd7)) break;
    }
  }
  return true;
}

bool tiff_ends_early(std::string_view bytes) {
  constexpr std::uint32_t short_type = 3, long_type = 4;
  constexpr std::uint32_t strip_offsets = 273, strip_byte_counts = 279, tile_offsets = 324, tile_byte_counts = 325;
  if (!fits(bytes, 0, 8)) return true;
  // Anything other than 'M' is read as little-endian.
  const bool big_endian = bytes[0] == 'M';
  // The offset of the first directory lies in bytes 4 to 7.
  const std::uint32_t directory = number_at(bytes, 4, 4, big_endian);
  if (!fits(bytes, directory, 2)) return true;
  const std::uint32_t entries = number_at(bytes, directory, 2, big_endian);
  // Each entry is 12 bytes: tag, type, count, then the values or their offset.
  if (!fits(bytes, directory + 2, std::uint64_t{entries} * 12)) return true;
  // The values of an entry of shorts or longs, stored in it when they fit in four bytes.
  struct Values {
    std::uint32_t count = 0, size = 0;
    std::uint64_t at = 0;
  };
  Values offsets, counts;
  for (std::uint32_t i = 0; i < entries; ++i) {
    const std::size_t entry = directory + 2 + std::size_t{i} * 12;
    const std::uint32_t tag = number_at(bytes, entry, 2, big_endian);
    const std::uint32_t type = number_at(bytes, entry + 2, 2, big_endian);
    if (type != short_type && type != long_type) continue;
    // Values of four bytes or fewer, such as one long or two shorts, sit at entry + 8; larger ones
    // are at the offset stored there.
    Values values{number_at(bytes, entry + 4, 4, big_endian), type == short_type ? 2u : 4u, entry + 8};
    if (std::uint64_t{values.count} * values.size > 4) values.at = number_at(bytes, entry + 8, 4, big_endian);
    if (!fits(bytes, values.at, std::uint64_t{values.count} * values.size)) return true;
    // A later entry with the same tag replaces an earlier one; strips and tiles share these slots.
    if (tag == strip_offsets || tag == tile_offsets) offsets = values;
    if (tag == strip_byte_counts || tag == tile_byte_counts) counts = values;
  }
  // Pairs the i-th offset with the i-th byte count, up to the shorter list; with neither tag both
  // counts stay 0 and the answer is false.
  for (std::uint32_t i = 0; i < offsets.count && i < counts.count; ++i)
    if (!fits(bytes, number_at(bytes, offsets.at + std::uint64_t{i} * offsets.size, offsets.size, big_endian),
              number_at(bytes, counts.at + std::uint64_t{i} * counts.size, counts.size, big_endian)))
      return true;
  return false;
}

bool ico_ends_early(std::string_view bytes) {
  constexpr std::size_t header_bytes = 6, entry_bytes = 16;
  if (!fits(bytes, 0, header_bytes)) return true;
  // The directory's entry count is the little-endian number at bytes 4 and 5.
  const std::uint32_t entries = number_at(bytes, 4, 2, false);
  if (!fits(bytes, header_bytes, std::uint64_t{entries} * entry_bytes)) return true;
  for (std::uint32_t i = 0; i < entries; ++i) {
    const std::size_t entry = header_bytes + std::size_t{i} * entry_bytes;
    // Each 16-byte entry holds its image's size at +8 and its offset at +12.
    if (!fits(bytes, number_at(bytes, entry + 12, 4, false), number_at(bytes, entry + 8, 4, false))) return true;
  }
  return false;
}

}  // namespace shell::webkitgtk
