/*
 * Serves the compiled front-end files for request paths. serve tries four table paths in turn: the
 * exact path, the path plus ".html", the path plus "/index.html", and then the entry page
 * "/index.html". It answers 404 only when none of them is found and decodes. A hit goes to
 * respond, which sets the media type from the table path's ending. For pages, respond also adds a
 * Content-Security-Policy built by render_policy from the configured directives and that page's
 * script hashes.
 */
#include "assets/asset_origin_server.hpp"

#include "assets/content_type.hpp"
#include "assets/request_path.hpp"
#include "platform/log.hpp"

namespace assets {

namespace {

constexpr std::string_view log_target = "local_origin";

}  // namespace

AssetOriginServer::AssetOriginServer(AssetTable table, config::ContentSecurityPolicy policy)
    : table_(table), policy_(std::move(policy)) {}

shell::LocalResponse AssetOriginServer::serve(std::string_view path) const {
  // For "/login/signin", wanted is "login/signin" and the candidates are "/login/signin",
  // "/login/signin.html", "/login/signin/index.html" and "/index.html"; for "/docs/" the third
  // candidate becomes "/docs//index.html", which misses.
  const std::string wanted = decode_request_path(path);
  const std::string candidates[] = {"/" + wanted, "/" + wanted + ".html", "/" + wanted + "/index.html", "/index.html"};
  for (std::size_t i = 0; i < std::size(candidates); ++i) {
    // get also gives nothing for a stream that does not decode, so a damaged entry falls through
    // to the next candidate like an absent one.
    if (auto body = table_.get(candidates[i])) return respond(candidates[i], std::move(*body));
    // Only misses that have a next candidate are logged, so the final miss before the 404 writes
    // nothing.
    if (i + 1 < std::size(candidates))
      platform::log::debug(log_target, "asset `" + candidates[i] + "` not found; fallback to " + candidates[i + 1]);
  }
  shell::LocalResponse missing;
  missing.status = 404;
  missing.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
  // The body names the decoded path without its leading "/", e.g. "asset not found: index.html"
  // for "/".
  missing.body = "asset not found: " + wanted;
  return missing;
}

shell::LocalResponse AssetOriginServer::respond(const std::string& table_path, std::string body) const {
  shell::LocalResponse response;
  response.headers.emplace_back("Content-Type", content_type_of(table_path));
  // Uses the table path, not the request, so "/policy" gets the policy and own script hashes of
  // "/policy.html".
  if (table_path.ends_with(".html")) {
    auto hashes = table_.script_hashes(table_path);
    response.headers.emplace_back("Content-Security-Policy", render_policy(policy_, hashes));
  }
  response.body = std::move(body);
  return response;
}

// Joins directives with "; " and sources with " ", in the policy's own order; only a directive
// named "script-src" gets the hashes, after its configured sources. With default-src ['self'],
// script-src ['self'] and hash H, the result is "default-src 'self'; script-src 'self' H".
std::string render_policy(const config::ContentSecurityPolicy& policy,
                          std::span<const std::string_view> script_hashes) {
  std::string text;
  for (const auto& [directive, sources] : policy) {
    if (!text.empty()) text += "; ";
    text += directive;
    for (const auto& source : sources) text.append(" ").append(source);
    if (directive == "script-src")
      for (auto hash : script_hashes) text.append(" ").append(hash);
  }
  return text;
}

std::shared_ptr<const shell::LocalOriginServer> make_local_origin_server(AssetTable table,
                                                                         const config::SecurityConfig& security) {
  return std::make_shared<AssetOriginServer>(table, security.csp);
}

}  // namespace assets
