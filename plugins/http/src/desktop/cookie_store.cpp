/*
 * Finds and opens the per-user file that libcurl's cookie engine reads and writes.
 * cookie_file_path picks the cache directory from XDG_CACHE_HOME when it is absolute, else
 * HOME/.cache, and falls back to the password database when HOME is unset or empty.
 * CookieStore::open prepares the file first, then builds a share handle for the cookie data of
 * every attached transfer and a separate easy handle, the saver, that uses the file as both cookie
 * source and jar. Share locking goes through lock and unlock, one mutex per libcurl lock-data
 * kind, and save flushes through the saver under its own mutex.
 */
#include "desktop/cookie_store.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

namespace http_plugin {

namespace {

// Unset and empty variables both count as absent, so an empty HOME still falls through to the user
// database.
std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> home_from_user_database() {
  // sysconf gives -1 when the system sets no limit; a 16384-byte buffer is used then.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A lookup error, no entry for the uid, or an empty home field all give nullopt, which
  // cookie_file_path reports as no home directory.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir ||
      !*found->pw_dir)
    return std::nullopt;
  return std::string(found->pw_dir);
}

}  // namespace

Result<std::filesystem::path> cookie_file_path(const std::optional<std::string>& xdg_cache_home,
                                               const std::optional<std::string>& home, std::string_view identifier) {
  std::filesystem::path cache;
  // A relative or empty XDG_CACHE_HOME is ignored: with XDG_CACHE_HOME "cache" and HOME "/home/u"
  // the cache is /home/u/.cache.
  if (xdg_cache_home && std::filesystem::path(*xdg_cache_home).is_absolute())
    cache = *xdg_cache_home;
  else if (home && !home->empty())
    cache = std::filesystem::path(*home) / ".cache";
  else
    return error("cannot find the user's home directory");
  // Example: cache /c and identifier "app" give /c/app/.cookies.
  return cache / std::string(identifier) / ".cookies";
}

Result<std::filesystem::path> cookie_file_path(std::string_view identifier) {
  auto home = env("HOME");
  // HOME wins; the user database is asked only when HOME is unset or empty.
  if (!home) home = home_from_user_database();
  return cookie_file_path(env("XDG_CACHE_HOME"), home, identifier);
}

Result<void> CookieStore::prepare(const std::filesystem::path& file) {
  std::error_code failed;
  // Succeeds without change when the directories exist already.
  std::filesystem::create_directories(file.parent_path(), failed);
  if (failed)
    return error("cannot create the cache directory " + file.parent_path().string() + ": " + failed.message());
  // O_CREAT without O_TRUNC keeps existing cookies; the 0600 mode applies only when the file is
  // created, hence the fchmod below.
  int fd = ::open(file.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return error("cannot open the cookie file " + file.string() + ": " + std::strerror(errno));
  // A file left by an earlier run with wider rights is narrowed.
  ::fchmod(fd, 0600);
  ::close(fd);
  return {};
}

Result<std::shared_ptr<CookieStore>> CookieStore::open(const std::filesystem::path& file) {
  if (auto prepared = prepare(file); !prepared) return base::fail(std::move(prepared).error());
  // The constructor is private, so make_shared cannot reach it.
  std::shared_ptr<CookieStore> store(new CookieStore());
  store->file_ = file;
  store->share_ = curl_share_init();
  store->saver_ = curl_easy_init();
  // Returning here drops the store, and its destructor cleans up whichever handle was made.
  if (!store->share_ || !store->saver_) return error("cannot start the cookie engine");
  curl_share_setopt(store->share_, CURLSHOPT_LOCKFUNC, &CookieStore::lock);
  curl_share_setopt(store->share_, CURLSHOPT_UNLOCKFUNC, &CookieStore::unlock);
  curl_share_setopt(store->share_, CURLSHOPT_USERDATA, store.get());
  // Only cookie data is shared between handles.
  curl_share_setopt(store->share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);

  // Attaching the saver to the share lets a flush see cookies set by every transfer.
  curl_easy_setopt(store->saver_, CURLOPT_SHARE, store->share_);
  curl_easy_setopt(store->saver_, CURLOPT_COOKIEFILE, file.c_str());
  curl_easy_setopt(store->saver_, CURLOPT_COOKIEJAR, file.c_str());
  // Lines that are not cookies are skipped, so unreadable content loads as no cookies.
  curl_easy_setopt(store->saver_, CURLOPT_COOKIELIST, "RELOAD");
  return store;
}

CookieStore::~CookieStore() {
  // Cleaning up the saver writes the file once more; the share goes last.
  if (saver_) curl_easy_cleanup(saver_);
  if (share_) curl_share_cleanup(share_);
}

void CookieStore::save() {
  std::lock_guard lock(saver_lock_);
  curl_easy_setopt(saver_, CURLOPT_COOKIELIST, "FLUSH");
}

void CookieStore::lock(CURL*, curl_lock_data data, curl_lock_access, void* self) noexcept {
  // libcurl's lock-data values index locks_, which has CURL_LOCK_DATA_LAST entries; the access
  // kind is ignored, so every lock is exclusive.
  static_cast<CookieStore*>(self)->locks_[static_cast<std::size_t>(data)].lock();
}

void CookieStore::unlock(CURL*, curl_lock_data data, void* self) noexcept {
  static_cast<CookieStore*>(self)->locks_[static_cast<std::size_t>(data)].unlock();
}

}  // namespace http_plugin
