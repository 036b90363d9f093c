#pragma once
// Points the cookie store of the application's "http" plug-in at a test folder
// for as long as the value lives.

#include <cstdlib>
#include <optional>
#include <string>

namespace app_test {

class ScopedCacheHome {
 public:
  explicit ScopedCacheHome(const std::string& path) {
    if (const char* old = std::getenv("XDG_CACHE_HOME")) old_ = old;
    ::setenv("XDG_CACHE_HOME", path.c_str(), 1);
  }
  ~ScopedCacheHome() {
    if (old_)
      ::setenv("XDG_CACHE_HOME", old_->c_str(), 1);
    else
      ::unsetenv("XDG_CACHE_HOME");
  }
  ScopedCacheHome(const ScopedCacheHome&) = delete;
  ScopedCacheHome& operator=(const ScopedCacheHome&) = delete;

 private:
  std::optional<std::string> old_;
};

}  // namespace app_test
