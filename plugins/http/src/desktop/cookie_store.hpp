#pragma once
// The page's cookies: libcurl's cookie engine, shared by every transfer, kept
// in one file readable and writable by the user only.

#include <curl/curl.h>

#include <array>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "error/error.hpp"

namespace http_plugin {

// CACHE_HOME/IDENTIFIER/.cookies, where CACHE_HOME is `xdg_cache_home` when it
// is an absolute path, else `home`/.cache.
Result<std::filesystem::path> cookie_file_path(const std::optional<std::string>& xdg_cache_home,
                                               const std::optional<std::string>& home, std::string_view identifier);

// $XDG_CACHE_HOME and the user's home directory ($HOME, else the user database).
Result<std::filesystem::path> cookie_file_path(std::string_view identifier);

class CookieStore {
 public:
  // Creates the file's folders and the file (mode 0600) when missing, and
  // narrows the rights of a file left wider.
  static Result<void> prepare(const std::filesystem::path& file);
  // Prepares the file and loads the cookies; content that is no cookie store
  // gives an empty one.
  static Result<std::shared_ptr<CookieStore>> open(const std::filesystem::path& file);
  ~CookieStore();
  CookieStore(const CookieStore&) = delete;
  CookieStore& operator=(const CookieStore&) = delete;

  // The engine every transfer attaches to.
  CURLSH* share() const { return share_; }
  const std::filesystem::path& file() const { return file_; }

  // Writes every cookie to the file; returns when it is written.
  void save();

 private:
  CookieStore() = default;
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) noexcept;
  static void unlock(CURL*, curl_lock_data data, void* self) noexcept;

  std::filesystem::path file_;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
  CURLSH* share_ = nullptr;
  std::mutex saver_lock_;
  CURL* saver_ = nullptr;  // the handle that reads and writes the file
};

}  // namespace http_plugin
