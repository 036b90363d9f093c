#pragma once
// The ready-made HTTP fetch plug-in "http": the page's requests, limited to the
// URL scope that the grants hand over, carried by libcurl with its cookie
// engine; the cookies live in a file in the application's cache directory.

#include <filesystem>
#include <functional>
#include <string>

#include "shell/plugin.hpp"

namespace http_plugin {

struct Options {
  // The application identifier, the cache directory's sub-folder.
  std::string app_identifier;
  // The cache directory's parent; by default $XDG_CACHE_HOME, else ~/.cache.
  std::function<base::Result<std::filesystem::path>()> cache_home = nullptr;
};

shell::Plugin init(Options options);

}  // namespace http_plugin
