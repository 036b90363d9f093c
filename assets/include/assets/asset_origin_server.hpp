#pragma once
// The local origin over the embedded asset table: request paths become table
// paths (with the fallbacks that let history-mode routes load the entry page),
// and every HTML answer carries the content security policy with the hashes of
// the scripts it may run.

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "assets/asset_table.hpp"
#include "config/security.hpp"
#include "shell/local_origin.hpp"

namespace assets {

// Immutable once built: `serve` may run on any thread, several at once.
class AssetOriginServer final : public shell::LocalOriginServer {
 public:
  AssetOriginServer(AssetTable table, config::ContentSecurityPolicy policy);

  // 200 with the file, or 404 with "asset not found: " and the path.
  shell::LocalResponse serve(std::string_view path) const override;

 private:
  shell::LocalResponse respond(const std::string& table_path, std::string body) const;

  AssetTable table_;
  config::ContentSecurityPolicy policy_;
};

// The header text of `policy` with `script_hashes` added to its "script-src":
// directives joined by "; ", each name followed by its sources.
std::string render_policy(const config::ContentSecurityPolicy& policy, std::span<const std::string_view> script_hashes);

// The server the window's scheme handler and the page bridge use.
std::shared_ptr<const shell::LocalOriginServer> make_local_origin_server(AssetTable table,
                                                                         const config::SecurityConfig& security);

}  // namespace assets
