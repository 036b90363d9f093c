/*
 * Checks the asset table against the fixture build: every file round-trips, identical contents
 * share a stream, lookup is exact, and streams that fail to decode count as absent. It also checks
 * script hashes and decompress. DamagedTable copies the index and blob so that single entries can
 * be altered.
 */
#include "assets/asset_table.hpp"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "asset_tables/fixture_build.hpp"
#include "fixture.hpp"

namespace {

const std::string empty_script_hash = "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='";

TEST(AssetTable, EveryFileOfTheBuildIsFoundWithItsBytes) {
  auto table = assets::fixture_build();
  auto files = fixture::files_below(FIXTURE_DIR);
  ASSERT_GE(files.size(), 10u);
  for (const auto& [path, bytes] : files) {
    // files_below keys files by their "/"-rooted path, which is the form the table expects.
    auto found = table.get(path);
    ASSERT_TRUE(found) << path;
    EXPECT_EQ(*found, bytes) << path;
  }
  std::set<std::string> listed;
  for (const auto& [path, stream] : table.list()) listed.emplace(path);
  std::set<std::string> expected;
  for (const auto& entry : files) expected.insert(entry.first);
  EXPECT_EQ(listed, expected);
}

TEST(AssetTable, IdenticalFilesShareOneStreamAndOthersHaveTheirOwn) {
  auto table = assets::fixture_build();
  auto files = fixture::files_below(FIXTURE_DIR);
  std::map<std::string_view, std::string_view> stream_of;
  for (const auto& [path, stream] : table.list()) stream_of[path] = stream;
  // Shared streams are detected by equal start addresses in the blob, not by equal bytes.
  EXPECT_EQ(stream_of["/images/guide/step3.png"].data(), stream_of["/images/guide/step4.png"].data());
  std::set<std::string> contents;
  std::set<const char*> streams;
  for (const auto& [path, bytes] : files) {
    contents.insert(bytes);
    streams.insert(stream_of[path].data());
  }
  // Comparing the number of distinct streams with the number of distinct contents checks sharing
  // in both directions.
  EXPECT_EQ(streams.size(), contents.size());
  // The text files are stored compressed.
  EXPECT_LT(stream_of["/assets/index-Fx1a2b3c.js"].size(), files["/assets/index-Fx1a2b3c.js"].size());
}

TEST(AssetTable, OnlyTheExactPathIsFound) {
  auto table = assets::fixture_build();
  for (const char* path : {"index.html", "/INDEX.HTML", "/Index.html", "/index.htm", "/index.html/", "/index.html ",
                           "//index.html", "", "/", "/assets", "/assets/", "/images/cafe.svg"}) {
    EXPECT_FALSE(table.find(path)) << '"' << path << '"';
    EXPECT_FALSE(table.get(path)) << '"' << path << '"';
  }
}

// A path that the hash sends to the slot of "/index.html" is still absent.
TEST(AssetTable, APathHashingToAnotherEntryIsAbsent) {
  auto table = assets::fixture_build();
  const auto& index = table.index();
  const auto n = static_cast<std::uint32_t>(index.entries.size());
  auto slot_of = [&](std::string_view path) {
    auto h = assets::phf::hash(index.key, path);
    // Uses the same bucket and slot arithmetic as AssetTable::find, so target is the slot that
    // find would read.
    return assets::phf::slot(h, index.displacements[assets::phf::bucket(h, index.displacements.size())], n);
  };
  const auto target = slot_of("/index.html");
  std::string impostor;
  // Tries "/route-0", "/route-1", and so on until one shares the target slot.
  for (int i = 0; impostor.empty(); ++i)
    if (auto candidate = "/route-" + std::to_string(i); slot_of(candidate) == target) impostor = candidate;
  EXPECT_FALSE(table.find(impostor)) << impostor;
  EXPECT_TRUE(table.find("/index.html"));
}

// The index with one entry's stream changed; the blob copy is where bytes are overwritten.
struct DamagedTable {
  std::vector<assets::AssetRecord> entries;
  // index.entries is reassigned to this object's vector, and table() views this object's blob, so
  // a DamagedTable must stay in place while its table is used.
  assets::AssetIndex index;
  std::string blob;

  explicit DamagedTable(const assets::AssetTable& original)
      : entries(original.index().entries.begin(), original.index().entries.end()),
        index(original.index()),
        blob(original.blob()) {
    index.entries = entries;
  }
  assets::AssetRecord& entry(std::string_view path) {
    for (auto& record : entries)
      if (std::string_view(blob).substr(record.path_offset, record.path_size) == path) return record;
    // Throws when no entry has that path, so a renamed fixture fails loudly.
    throw std::runtime_error("no entry " + std::string(path));
  }
  assets::AssetTable table() const { return assets::AssetTable(index, blob); }
};

TEST(AssetTable, AStreamThatDoesNotDecodeIsAbsent) {
  const std::string damaged_path = "/assets/index-Fx1a2b3c.js";
  struct Case {
    const char* what;
    void (*damage)(DamagedTable&, assets::AssetRecord&);
  } cases[] = {
      {"cut short", [](DamagedTable&, assets::AssetRecord& r) { r.data_size -= 1; }},
      {"empty", [](DamagedTable&, assets::AssetRecord& r) { r.data_size = 0; }},
      {"a stray byte after it", [](DamagedTable&, assets::AssetRecord& r) { r.data_size += 1; }},
      {"overwritten", [](DamagedTable& t,
                         assets::AssetRecord& r) { t.blob.replace(r.data_offset, r.data_size, r.data_size, '\xff'); }},
      {"beyond the blob",
       [](DamagedTable& t, assets::AssetRecord& r) { r.data_offset = static_cast<std::uint32_t>(t.blob.size() - 2); }},
  };
  for (const auto& c : cases) {
    DamagedTable damaged(assets::fixture_build());
    c.damage(damaged, damaged.entry(damaged_path));
    auto table = damaged.table();
    EXPECT_FALSE(table.get(damaged_path)) << c.what;
    // Damage to one entry must leave other entries readable.
    EXPECT_TRUE(table.get("/index.html")) << c.what;
  }
}

TEST(AssetTable, ScriptHashesAreThoseOfTheBuiltScriptsAndOfEachPagesScriptElements) {
  auto table = assets::fixture_build();
  auto files = fixture::files_below(FIXTURE_DIR);
  std::vector<std::string> file_hashes;
  for (const auto& [path, bytes] : files)
    if (path.ends_with(".js")) file_hashes.push_back(fixture::csp_hash(bytes));
  ASSERT_EQ(file_hashes.size(), 3u);

  auto expect_page = [&](std::string_view page, std::vector<std::string> own) {
    std::vector<std::string> expected = file_hashes;
    expected.insert(expected.end(), own.begin(), own.end());
    auto got = table.script_hashes(page);
    // The comparison is exact, so it also checks order: file hashes first, then the page's own.
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), expected) << page;
  };
  // The entry page's one script element loads a file: its text is empty.
  expect_page("/index.html", {empty_script_hash});
  expect_page("/policy.html", {fixture::csp_hash("document.documentElement.dataset.inline = \"ran\";")});
  expect_page("/docs/index.html", {});
  // A path with no page entry gets only the table-wide hashes.
  expect_page("/assets/index-Fx1a2b3c.js", {});
}

TEST(AssetTable, DecompressRefusesWhatIsNotOneWholeStream) {
  auto stream = *assets::fixture_build().find("/index.html");
  EXPECT_TRUE(assets::decompress(stream));
  // Half a stream ends with the decoder wanting input; two concatenated streams decode the first
  // and leave the second unread.
  EXPECT_FALSE(assets::decompress(stream.substr(0, stream.size() / 2)));
  EXPECT_FALSE(assets::decompress(std::string(stream) + std::string(stream)));
  EXPECT_FALSE(assets::decompress("plain text"));
}

}  // namespace
