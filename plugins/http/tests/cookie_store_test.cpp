/*
 * Tests where the cookie file goes and how CookieStore treats it: the path chosen from the cache
 * and home variables, the folders and file it creates and their permission bits, which content
 * loads as cookies, and the errors for a folder or file it cannot use. cookies_in reads the
 * cookies back through a fresh easy handle joined to the store's share, so the tests see what a
 * transfer would see.
 */
#include "desktop/cookie_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "test_support/subprocess.hpp"

namespace {

using http_plugin::CookieStore;

// An XDG cache home is used only when it is absolute. A relative one falls back to HOME/.cache,
// and with no home, or an empty one, no path can be found.
TEST(CookieFilePath, PrefersAnAbsoluteXdgCacheHomeThenTheHomeDirectory) {
  struct Case {
    std::optional<std::string> xdg, home;
    std::optional<std::string> path;
  } cases[] = {
      {"/x/cache", "/home/u", "/x/cache/com.example.app/.cookies"},
      {std::nullopt, "/home/u", "/home/u/.cache/com.example.app/.cookies"},
      {"relative/cache", "/home/u", "/home/u/.cache/com.example.app/.cookies"},
      {"relative/cache", std::nullopt, std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, "", std::nullopt},
  };
  for (const auto& c : cases) {
    auto path = http_plugin::cookie_file_path(c.xdg, c.home, "com.example.app");
    if (c.path) {
      ASSERT_TRUE(path) << path.error().message;
      EXPECT_EQ(path->string(), *c.path);
    } else {
      ASSERT_FALSE(path);
      EXPECT_EQ(path.error().message, "cannot find the user's home directory");
    }
  }
}

// The cookies the engine holds, one Netscape line each.
std::vector<std::string> cookies_in(CookieStore& store) {
  // The handle holds no cookies of its own, so the list shows exactly what the share holds;
  // libcurl hands over the list, and it is freed here.
  CURL* easy = curl_easy_init();
  curl_easy_setopt(easy, CURLOPT_SHARE, store.share());
  curl_slist* list = nullptr;
  curl_easy_getinfo(easy, CURLINFO_COOKIELIST, &list);
  std::vector<std::string> lines;
  for (auto* item = list; item; item = item->next) lines.emplace_back(item->data);
  curl_slist_free_all(list);
  curl_easy_cleanup(easy);
  return lines;
}

mode_t mode_of(const std::filesystem::path& file) {
  struct stat info {};
  EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
  // Only the permission, set-id and sticky bits are compared, so the file type bits do not matter.
  return info.st_mode & 07777;
}

// Opening creates both missing folders and the file with mode 0600, saving keeps that mode, and
// reopening narrows a 0644 file back to 0600.
TEST(CookieStore, CreatesItsFoldersAndAFileOnlyTheUserMayReadAndNarrowsAWiderOne) {
  test_support::TempDir dir;
  auto file = std::filesystem::path(dir.path()) / "a" / "b" / ".cookies";
  {
    auto store = CookieStore::open(file);
    ASSERT_TRUE(store) << store.error().message;
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_TRUE(cookies_in(**store).empty());
    (*store)->save();
    EXPECT_EQ(mode_of(file), 0600u);
  }
  ::chmod(file.c_str(), 0644);
  ASSERT_TRUE(CookieStore::open(file));
  EXPECT_EQ(mode_of(file), 0600u);
}

TEST(CookieStore, LoadsSavedCookiesAndTreatsUnreadableContentAsNone) {
  test_support::TempDir dir;
  auto file = std::filesystem::path(dir.path()) / ".cookies";
  // The same line must come back from the engine unchanged after loading.
  const std::string cookie = "127.0.0.1\tFALSE\t/\tFALSE\t4102444800\tsid\tabc";
  static constexpr char png_start[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe";
  struct Case {
    std::string content;
    std::size_t cookies;
  } cases[] = {
      {"# Netscape HTTP Cookie File\n" + cookie + "\n", 1},
      {std::string(png_start, sizeof png_start - 1), 0},
      {"{\"cookies\": [1, 2, 3]}", 0},
      {"127.0.0.1\tFALSE\n\t\t\t\n", 0},
      {"", 0},
  };
  // Each case rewrites the file and opens a new store. Only the well-formed Netscape line loads;
  // binary bytes, JSON, short lines and an empty file open without error and with no cookies.
  for (const auto& c : cases) {
    {
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out << c.content;
    }
    auto store = CookieStore::open(file);
    ASSERT_TRUE(store) << store.error().message;
    auto lines = cookies_in(**store);
    ASSERT_EQ(lines.size(), c.cookies) << c.content;
    if (c.cookies) {
      EXPECT_EQ(lines[0], cookie);
    }
  }
}

// A plain file where a folder must be, and a folder where the file must be, each fail with the
// system's reason appended.
TEST(CookieStore, AnUnusableCacheFolderOrFileIsAnError) {
  test_support::TempDir dir;
  auto blocker = std::filesystem::path(dir.path()) / "plain-file";
  std::ofstream(blocker) << "x";
  auto folder_as_file = std::filesystem::path(dir.path()) / "folder";
  std::filesystem::create_directories(folder_as_file / ".cookies");
  const std::pair<std::filesystem::path, std::string> cases[] = {
      {blocker / "app" / ".cookies", "cannot create the cache directory " + (blocker / "app").string() + ": Not a directory"},
      {folder_as_file / ".cookies", "cannot open the cookie file " + (folder_as_file / ".cookies").string() + ": Is a directory"},
  };
  for (const auto& [file, text] : cases) {
    auto prepared = CookieStore::prepare(file);
    ASSERT_FALSE(prepared) << file;
    EXPECT_EQ(prepared.error().message, text);
    // open() fails with the same text as prepare(), so setup and later opens report one message.
    auto opened = CookieStore::open(file);
    ASSERT_FALSE(opened) << file;
    EXPECT_EQ(opened.error().message, text);
  }
}

}  // namespace
