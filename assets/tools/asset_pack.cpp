// asset_pack: turns a directory of front-end files into the program's asset
// table. Every file is compressed with Brotli at the highest quality (files
// with equal bytes share one stream) and written into one blob; a C++ source
// holds the perfect-hash index over the "/"-rooted paths and the policy
// hashes of the scripts.
//
// Usage: asset_pack ASSET_DIR OUT_BLOB OUT_INDEX FUNCTION EMBED_NAME
//   OUT_INDEX defines `assets::AssetTable assets::FUNCTION()` over the blob that
//   the build compiles in as `embedded::EMBED_NAME()`.

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "assets/asset_table.hpp"
#include "html_scripts.hpp"
#include "perfect_hash_builder.hpp"

namespace fs = std::filesystem;

namespace {

struct File {
  std::string path;  // "/"-rooted, "/" separators
  std::string bytes;
  std::size_t stream = 0;  // index into the distinct contents
};

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return std::move(bytes).str();
}

std::vector<File> collect(const fs::path& dir) {
  if (!fs::is_directory(dir)) throw std::runtime_error("not a directory: " + dir.string());
  std::vector<File> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    files.push_back({"/" + entry.path().lexically_relative(dir).generic_string(), read_file(entry.path()), 0});
  }
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.path < b.path; });
  return files;
}

// The distinct contents, each once; every file learns which one it has.
std::vector<const std::string*> distinct_contents(std::vector<File>& files) {
  std::map<std::string_view, std::size_t> seen;
  std::vector<const std::string*> contents;
  for (File& file : files) {
    auto [it, added] = seen.try_emplace(file.bytes, contents.size());
    if (added) contents.push_back(&file.bytes);
    file.stream = it->second;
  }
  return contents;
}

std::string brotli(const std::string& bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data())))
    throw std::runtime_error("Brotli compression failed");
  out.resize(size);
  return out;
}

// Quality 11 is slow; a few threads share the files.
std::vector<std::string> compress_all(const std::vector<const std::string*>& contents) {
  std::vector<std::string> streams(contents.size());
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  auto work = [&] {
    for (std::size_t i; (i = next++) < contents.size();) {
      try {
        streams[i] = brotli(*contents[i]);
      } catch (...) {
        failed = true;
      }
    }
  };
  unsigned count = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  std::vector<std::thread> threads;
  for (unsigned t = 1; t < count; ++t) threads.emplace_back(work);
  work();
  for (auto& t : threads) t.join();
  if (failed) throw std::runtime_error("Brotli compression failed");
  return streams;
}

std::string csp_hash(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  unsigned char encoded[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
  int length = EVP_EncodeBlock(encoded, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(encoded), static_cast<std::size_t>(length)) + "'";
}

// A C++ string literal of any bytes; octal escapes never run into the next character.
std::string cpp_literal(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\%03o", c);
      out += escape;
    }
  }
  return out + "\"";
}

std::uint32_t offset32(std::size_t value) {
  if (value > UINT32_MAX) throw std::runtime_error("the asset blob exceeds 4 GiB");
  return static_cast<std::uint32_t>(value);
}

// "{a, b}" as a span expression; an empty list has no array.
template <class Item>
std::string span_of(const std::string& type, const std::string& name, const std::vector<Item>& items,
                    std::ostringstream& defs, auto&& render) {
  if (items.empty()) return "std::span<const " + type + ">{}";
  defs << "constexpr " << type << " " << name << "[] = {\n";
  for (const auto& item : items) defs << "    " << render(item) << ",\n";
  defs << "};\n";
  return name;
}

void write_file(const fs::path& target, std::string_view bytes) {
  fs::path temporary = target;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + temporary.string());
  }
  fs::rename(temporary, target);
}

struct Blob {
  std::string bytes;
  std::vector<assets::AssetRecord> records;  // in slot order
};

// Slot order; each path directly before its stream, a shared stream stored once.
Blob lay_out(const std::vector<File>& files, const std::vector<std::string>& streams,
             const asset_pack::PerfectHash& table) {
  std::vector<const File*> by_slot(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) by_slot[table.slot_of[i]] = &files[i];
  Blob blob;
  std::vector<std::uint32_t> stream_offset(streams.size(), UINT32_MAX);
  for (const File* file : by_slot) {
    assets::AssetRecord record{offset32(blob.bytes.size()), offset32(file->path.size()), 0, 0};
    blob.bytes += file->path;
    if (stream_offset[file->stream] == UINT32_MAX) {
      stream_offset[file->stream] = offset32(blob.bytes.size());
      blob.bytes += streams[file->stream];
    }
    record.data_offset = stream_offset[file->stream];
    record.data_size = offset32(streams[file->stream].size());
    blob.records.push_back(record);
  }
  offset32(blob.bytes.size());
  return blob;
}

struct PolicyHashes {
  std::vector<std::string> scripts;  // one per JavaScript file, in path order
  std::vector<std::pair<std::string, std::vector<std::string>>> pages;
};

PolicyHashes policy_hashes(const std::vector<File>& files) {
  PolicyHashes hashes;
  for (const File& file : files) {
    if (file.path.ends_with(".js")) hashes.scripts.push_back(csp_hash(file.bytes));
    if (!file.path.ends_with(".html")) continue;
    std::vector<std::string> page;
    for (const auto& text : asset_pack::script_texts(file.bytes)) {
      auto hash = csp_hash(text);
      if (std::find(page.begin(), page.end(), hash) == page.end()) page.push_back(hash);
    }
    if (!page.empty()) hashes.pages.emplace_back(file.path, std::move(page));
  }
  return hashes;
}

std::string index_source(std::size_t file_count, std::size_t stream_count, const asset_pack::PerfectHash& table,
                         const Blob& blob, const PolicyHashes& hashes, const std::string& function,
                         const std::string& embed_name) {
  std::ostringstream defs;
  auto displacements =
      span_of("assets::phf::Displacement", "displacements", table.displacements, defs,
              [](const auto& d) { return "{" + std::to_string(d.d1) + "u, " + std::to_string(d.d2) + "u}"; });
  auto entries = span_of("assets::AssetRecord", "entries", blob.records, defs, [](const assets::AssetRecord& r) {
    return "{" + std::to_string(r.path_offset) + "u, " + std::to_string(r.path_size) + "u, " +
           std::to_string(r.data_offset) + "u, " + std::to_string(r.data_size) + "u}";
  });
  auto scripts = span_of("std::string_view", "script_hashes", hashes.scripts, defs, cpp_literal);
  std::vector<std::string> page_items;
  for (std::size_t p = 0; p < hashes.pages.size(); ++p) {
    auto name = "page_" + std::to_string(p);
    span_of("std::string_view", name, hashes.pages[p].second, defs, cpp_literal);
    page_items.push_back("{" + cpp_literal(hashes.pages[p].first) + ", " + name + "}");
  }
  auto page_scripts =
      span_of("assets::PageScripts", "page_scripts", page_items, defs, [](const std::string& s) { return s; });

  std::ostringstream index;
  index << "// Generated by asset_pack from " << file_count << " files (" << stream_count
        << " distinct) of the front-end build; do not edit.\n"
        << "#include \"assets/asset_table.hpp\"\n#include \"embedded/" << embed_name << ".hpp\"\n\n"
        << "namespace {\n\n"
        << defs.str() << "\nconstexpr assets::AssetIndex asset_index{" << table.key << "ull, " << displacements << ", "
        << entries << ", " << scripts << ", " << page_scripts << "};\n\n}  // namespace\n\n"
        << "namespace assets {\n\nAssetTable " << function
        << "() { return AssetTable(asset_index, embedded::" << embed_name << "()); }\n\n}  // namespace assets\n";
  return std::move(index).str();
}

int pack(const fs::path& dir, const fs::path& blob_file, const fs::path& index_file, const std::string& function,
         const std::string& embed_name) {
  std::vector<File> files = collect(dir);
  auto streams = compress_all(distinct_contents(files));
  std::vector<std::string> paths;
  for (const File& file : files) paths.push_back(file.path);
  auto table = asset_pack::build_perfect_hash(paths);
  if (!table) throw std::runtime_error("no perfect hash found for the asset paths");

  Blob blob = lay_out(files, streams, *table);
  write_file(blob_file, blob.bytes);
  write_file(index_file,
             index_source(files.size(), streams.size(), *table, blob, policy_hashes(files), function, embed_name));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::cerr << "usage: asset_pack ASSET_DIR OUT_BLOB OUT_INDEX FUNCTION EMBED_NAME\n";
    return 2;
  }
  try {
    return pack(argv[1], argv[2], argv[3], argv[4], argv[5]);
  } catch (const std::exception& error) {
    std::cerr << "asset_pack: " << error.what() << '\n';
    return 1;
  }
}
