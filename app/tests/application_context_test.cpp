/*
 * Checks that the compiled-in context builds and carries the expected configuration: window count,
 * package minor version, icon size, manifest and grant counts, security settings, and the local
 * origin's entry page.
 */
#include "app/application_context.hpp"

#include <gtest/gtest.h>

#include "config/hosts.hpp"

namespace {

// Builds the real context, so these counts change whenever the compiled-in configuration does.
TEST(ApplicationContext, IsBuiltFromTheCompiledInConfiguration) {
  auto context = app::build_application_context();
  ASSERT_TRUE(context.authority);
  EXPECT_EQ(context.config.windows.size(), 1u);
  EXPECT_EQ(context.package_info.version.minor, 12u);
  EXPECT_EQ(context.default_window_icon.rgba.size(), 4096u);
  EXPECT_EQ(context.authority->manifests().size(), 17u);
  EXPECT_EQ(context.authority->permissions().allowed.size(), 128u);
  // The context's authority is what the shell consults.
  EXPECT_TRUE(context.authority->allows("sse", "start_sse", {"main", "main", "quillora://localhost/index.html"}));
  // The same page URL is refused under other window and webview labels, so a grant depends on the
  // calling window and webview as well as the page.
  EXPECT_FALSE(context.authority->allows("sse", "start_sse", {"x", "y", "quillora://localhost/index.html"}));
}

TEST(ApplicationContext, CarriesTheSecuritySettingsAndServesTheEmbeddedFrontEnd) {
  auto context = app::build_application_context();
  const auto& security = context.config.security;
  const std::string web(config::hosts::web_main_origin);
  // The policy is compared as a whole, including the order of its directives and of their sources.
  EXPECT_EQ(security.csp, (config::ContentSecurityPolicy{
                              {"default-src", {"'self'", web}},
                              {"connect-src", {"'self'", web, "ipc:", "quillora:"}},
                              {"script-src", {"'self'", "'unsafe-eval'", web}},
                              {"img-src", {"'self'", "asset:", "http://asset.localhost"}},
                          }));
  EXPECT_FALSE(security.dev_csp);
  EXPECT_FALSE(security.freeze_prototype);
  EXPECT_FALSE(security.dangerous_disable_asset_csp_modification);
  EXPECT_FALSE(security.asset_protocol.enable);
  EXPECT_TRUE(security.asset_protocol.scope.empty());
  EXPECT_EQ(security.pattern, config::AppPattern::plain);
  EXPECT_TRUE(security.capabilities.empty());
  EXPECT_TRUE(security.headers.empty());

  ASSERT_TRUE(context.local_origin);
  // A path with no matching asset is expected to return the entry page, as the body comparison
  // with /index.html shows.
  auto page = context.local_origin->serve("/Home");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, context.assets.get("/index.html"));
  // Exactly two headers are expected, with Content-Security-Policy second in the server's order.
  ASSERT_EQ(page.headers.size(), 2u);
  EXPECT_EQ(page.headers[1].first, "Content-Security-Policy");
  // Every script of the table is allowed by hash, and the entry page's empty script element.
  for (auto hash : context.assets.script_hashes("/index.html"))
    EXPECT_NE(page.headers[1].second.find(hash), std::string::npos) << hash;
  // This literal hash is checked on its own, beside the hashes the asset table reports.
  EXPECT_NE(page.headers[1].second.find("'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='"), std::string::npos);
}

}  // namespace
