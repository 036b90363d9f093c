#pragma once
// The compiled-in application context that the shell runs with.

#include <memory>
#include <stdexcept>

#include "asset_tables/front_end.hpp"
#include "config/app_config.hpp"
#include "config/permissions.hpp"
#include "config/window_icon.hpp"
#include "shell/local_origin.hpp"

namespace app {

struct ApplicationContext {
  config::AppConfig config;
  // The embedded front end: its files and their policy hashes.
  assets::AssetTable assets = assets::front_end();
  // Serves `assets` at the local origin with the configuration's policy; the
  // window's scheme handler and the page bridge answer requests through it.
  std::shared_ptr<const shell::LocalOriginServer> local_origin;
  config::PackageInfo package_info;
  // Built from the permission manifests and the resolved grants.
  std::shared_ptr<const config::RuntimeAuthority> authority;
  shell::WindowIcon default_window_icon;
};

// A compiled-in text that does not parse; building the context cannot go on.
class ContextBuildError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws ContextBuildError when a compiled-in text does not parse.
ApplicationContext build_application_context();

}  // namespace app
