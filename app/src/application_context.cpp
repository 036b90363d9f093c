/*
 * Fills the application context from compiled-in texts and turns any parse failure into a
 * ContextBuildError thrown to the caller.
 */
#include "app/application_context.hpp"

#include <string>

#include "assets/asset_origin_server.hpp"

namespace app {

namespace {

// Unwraps a result or throws its error text, so one failed step ends the whole build.
template <class T>
T expect(base::Result<T> result) {
  if (!result) throw ContextBuildError(std::move(result).error());
  return std::move(*result);
}

}  // namespace

ApplicationContext build_application_context() {
  ApplicationContext context;
  context.config = expect(config::app_config());
  // Reads the context's own assets and security settings, so it must come after the config is set.
  context.local_origin = assets::make_local_origin_server(context.assets, context.config.security);
  context.package_info = expect(config::package_info());
  context.authority =
      expect(config::RuntimeAuthority::create(config::compiled_manifests(), config::compiled_permissions()));
  context.default_window_icon = config::default_window_icon();
  return context;
}

}  // namespace app
