/*
 * Looks up, lists and unpacks the files in the compiled asset table. find repeats the perfect-hash
 * arithmetic to reach one slot and accepts it only if that slot's stored path equals the request.
 * get passes the found stream to decompress, which grows its output buffer until the Brotli
 * decoder finishes. script_hashes merges the table-wide script hashes with those recorded for one
 * page.
 */
#include "assets/asset_table.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace assets {

// Written as two comparisons so that offset + size can never overflow: with a 100-byte blob,
// offset 90 and size 20 give 20 > 10, so the result is an empty view.
std::string_view AssetTable::text_at(std::uint32_t offset, std::uint32_t size) const {
  if (offset > blob_.size() || size > blob_.size() - offset) return {};
  return blob_.substr(offset, size);
}

std::optional<std::string_view> AssetTable::find(std::string_view path) const {
  const auto entries = static_cast<std::uint32_t>(index_->entries.size());
  // An empty table has no slot to land on, and the slot's "% entries" would divide by zero.
  if (entries == 0) return std::nullopt;
  const auto h = phf::hash(index_->key, path);
  const auto buckets = static_cast<std::uint32_t>(index_->displacements.size());
  const phf::Displacement d = index_->displacements[phf::bucket(h, buckets)];
  const AssetRecord& record = index_->entries[phf::slot(h, d, entries)];
  // The perfect hash sends any string, known or not, to some real slot; comparing the stored path
  // is what rejects unknown paths, and comparing the size first skips the byte comparison.
  if (record.path_size != path.size() || text_at(record.path_offset, record.path_size) != path) return std::nullopt;
  // Same overflow-free check as text_at, but an out-of-range stream yields nothing rather than an
  // empty view.
  if (record.data_offset > blob_.size() || record.data_size > blob_.size() - record.data_offset) return std::nullopt;
  return blob_.substr(record.data_offset, record.data_size);
}

std::optional<std::string> AssetTable::get(std::string_view path) const {
  auto stream = find(path);
  if (!stream) return std::nullopt;
  return decompress(*stream);
}

std::vector<std::pair<std::string_view, std::string_view>> AssetTable::list() const {
  std::vector<std::pair<std::string_view, std::string_view>> files;
  files.reserve(index_->entries.size());
  // Out-of-range records are listed with empty views, not skipped; the order is slot order.
  for (const AssetRecord& record : index_->entries)
    files.emplace_back(text_at(record.path_offset, record.path_size), text_at(record.data_offset, record.data_size));
  return files;
}

// A page with no PageScripts entry gets only the table-wide hashes; a page listed twice gets both
// lists appended.
std::vector<std::string_view> AssetTable::script_hashes(std::string_view page) const {
  std::vector<std::string_view> sources(index_->script_hashes.begin(), index_->script_hashes.end());
  for (const PageScripts& scripts : index_->page_scripts)
    if (scripts.page == page) sources.insert(sources.end(), scripts.hashes.begin(), scripts.hashes.end());
  return sources;
}

std::optional<std::string> decompress(std::string_view stream) {
  // The unique_ptr destroys the decoder on each return path.
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;
  // Starts at the stored size and doubles while the decoder asks for room.
  std::string out(std::max<std::size_t>(stream.size(), 64), '\0');
  std::size_t written = 0;
  auto next_in = reinterpret_cast<const std::uint8_t*>(stream.data());
  std::size_t available_in = stream.size();
  for (;;) {
    std::size_t available_out = out.size() - written;
    auto next_out = reinterpret_cast<std::uint8_t*>(out.data()) + written;
    auto result =
        BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // The decoder lowered available_out by the bytes it produced, so this equals the previous
    // written plus that output.
    written = out.size() - available_out;
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream mean the entry is not what the generator wrote.
        if (available_in != 0) return std::nullopt;
        out.resize(written);
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        // 64, 128, 256, and so on; resize keeps the bytes already written.
        out.resize(out.size() * 2);
        break;
      // An empty or truncated stream ends with the decoder still wanting input, which lands here.
      default:  // an error, or a stream cut short
        return std::nullopt;
    }
  }
}

}  // namespace assets
