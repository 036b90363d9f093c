/*
 * Reads the page bridge's command line as option and value pairs that replace process-wide TLS
 * trust and recognition endpoint settings, then builds the application the way the program does,
 * but with window-less hosts instead of display-bound ones.
 */
#include "bridge_options.hpp"

#include <string>

#include "app/application_builder.hpp"
#include "app/shell_modules.hpp"
#include "audio_manager/asr/endpoints.hpp"
#include "gdk_image_decoder.hpp"
#include "shell/modules/no_windows.hpp"
#include "shell/net/tls_context.hpp"

namespace bridge {

// Every option takes exactly one value, so arguments are read two at a time. For example,
// `--trust-ca a.pem --asr-endpoint` trusts a.pem first and then fails with "missing value for
// --asr-endpoint". An empty command line succeeds and changes nothing.
base::Status apply_options(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string_view option = argv[i];
    if (i + 1 >= argc) return base::fail("missing value for " + std::string(option));
    std::string value = argv[++i];
    if (option == "--trust-ca") {
      // The first setting that fails ends parsing, and its status is returned unchanged.
      if (auto trusted = shell::net::trust_extra_ca_file(value); !trusted) return trusted;
    } else if (option == "--asr-endpoint") {
      if (auto replaced = audio_manager::asr::override_asr_endpoint(value); !replaced) return replaced;
    } else {
      return base::fail("unknown option " + std::string(option));
    }
  }
  return {};
}

base::Result<std::unique_ptr<shell::App>> build_application(const app::ApplicationContext& context) {
  auto builder = app::application_builder();
  // The program's modules; without a display the bridge has no window.
  auto no_windows = std::make_shared<shell::modules::NoWindows>(shell::modules::default_menu(context.config.product_name));
  // The same NoWindows object fills two of the three host slots.
  app::add_shell_modules(builder, context.config,
                         {no_windows, no_windows, std::make_shared<shell::webkitgtk::GdkImageDecoder>()});
  return std::move(builder).build(context.authority);
}

}  // namespace bridge
