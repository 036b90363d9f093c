// The packer as the build runs it, on copies of the fixture build.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "fixture.hpp"
#include "test_support/subprocess.hpp"

namespace fs = std::filesystem;

namespace {

// Holds the packer's exit status and the two files it wrote, read back as bytes.
struct Packed {
  int status;
  std::string blob;
  std::string index;
};

Packed pack(const fs::path& dir, const fs::path& out) {
  fs::create_directories(out);
  test_support::Subprocess packer(
      {ASSET_PACK_PATH, dir.string(), (out / "t.bin").string(), (out / "t_index.cpp").string(), "t", "t_blob"});
  int status = packer.wait();
  return {status, fixture::read_bytes(out / "t.bin"), fixture::read_bytes(out / "t_index.cpp")};
}

// Every hash source the generated index holds: the script files' and the pages'.
std::multiset<std::string> hash_sources(const std::string& index) {
  // 43 base64 characters plus "=" encode SHA-256's 32 bytes; a multiset keeps repeats, such as one
  // hash used by several pages.
  static const std::regex source("'sha256-[A-Za-z0-9+/]{43}='");
  std::multiset<std::string> sources;
  for (std::sregex_iterator it(index.begin(), index.end(), source), end; it != end; ++it) sources.insert(it->str());
  return sources;
}

void append(const fs::path& file, std::string_view text) {
  // Binary append mode leaves the existing bytes unchanged and adds the text at the end.
  std::ofstream(file, std::ios::app | std::ios::binary) << text;
}

class AssetPack : public ::testing::Test {
 protected:
  void SetUp() override {
    // Works on a copy in a temporary directory so that tests can edit files. It packs the copy
    // once as the baseline, and a failed baseline pack stops the test.
    fs::copy(FIXTURE_DIR, build(), fs::copy_options::recursive);
    before_ = pack(build(), out("before"));
    ASSERT_EQ(before_.status, 0);
  }
  fs::path build() const { return fs::path(temp_.path()) / "build"; }
  fs::path out(const char* name) const { return fs::path(temp_.path()) / name; }

  test_support::TempDir temp_;
  Packed before_;
};

TEST_F(AssetPack, SameFilesGiveTheSameOutput) {
  auto again = pack(build(), out("again"));
  // The packer must be deterministic: the same input gives byte-identical blob and index.
  EXPECT_EQ(again.blob, before_.blob);
  EXPECT_EQ(again.index, before_.index);
}

TEST_F(AssetPack, OneChangedScriptChangesExactlyOneHash) {
  const auto script = build() / "assets/route-Fx7a8b9c.js";
  append(script, "// changed\n");
  auto after = pack(build(), out("after"));
  ASSERT_EQ(after.status, 0);
  auto old_sources = hash_sources(before_.index);
  auto new_sources = hash_sources(after.index);
  // Equal counts together with one removal and one addition mean exactly one source was replaced.
  // set_difference works here because multisets iterate in sorted order.
  ASSERT_EQ(old_sources.size(), new_sources.size());
  std::vector<std::string> gone, added;
  std::set_difference(old_sources.begin(), old_sources.end(), new_sources.begin(), new_sources.end(),
                      std::back_inserter(gone));
  std::set_difference(new_sources.begin(), new_sources.end(), old_sources.begin(), old_sources.end(),
                      std::back_inserter(added));
  EXPECT_EQ(gone,
            std::vector<std::string>{fixture::csp_hash(fixture::read_bytes(FIXTURE_DIR "/assets/route-Fx7a8b9c.js"))});
  EXPECT_EQ(added, std::vector<std::string>{fixture::csp_hash(fixture::read_bytes(script))});
}

TEST_F(AssetPack, FilesThatAreNotScriptsLeaveTheHashesAlone) {
  append(build() / "assets/index-Fx4d5e6f.css", "p { color: red; }\n");
  append(build() / "docs/index.html", "<!-- no script -->\n");
  auto after = pack(build(), out("after"));
  ASSERT_EQ(after.status, 0);
  EXPECT_EQ(hash_sources(after.index), hash_sources(before_.index));
  // The blob must change, which shows that the edits were packed even though no hash moved.
  EXPECT_NE(after.blob, before_.blob);
}

TEST_F(AssetPack, AMissingDirectoryFailsTheBuild) {
  // Pointing the packer at a directory that does not exist must give a nonzero status.
  auto result = pack(build() / "no-such-dir", out("missing"));
  EXPECT_NE(result.status, 0);
}

}  // namespace
