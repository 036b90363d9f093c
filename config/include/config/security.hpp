#pragma once
// The security settings the shell applies to its windows and to the pages it
// serves from its local origin.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace config {

// Directive name to its sources, each source a string of its own, in order.
using ContentSecurityPolicy = std::map<std::string, std::vector<std::string>>;

// How pages reach the native side: directly, or through an isolation application.
enum class AppPattern : std::uint8_t { plain, isolation };

struct AssetProtocolConfig {
  bool enable = false;
  std::vector<std::string> scope;
};

struct SecurityConfig {
  ContentSecurityPolicy csp;
  std::optional<ContentSecurityPolicy> dev_csp;
  bool freeze_prototype = false;
  // Off: the shell adds its script hashes to the policy before sending it.
  bool dangerous_disable_asset_csp_modification = false;
  AssetProtocolConfig asset_protocol;
  AppPattern pattern = AppPattern::plain;
  // Empty: every grant compiled into the context applies.
  std::vector<std::string> capabilities;
  std::vector<std::pair<std::string, std::string>> headers;
};

// The page bridge's scheme, and the asset protocol's scheme and origin.
inline constexpr std::string_view ipc_source = "ipc:";
inline constexpr std::string_view asset_scheme_source = "asset:";
inline constexpr std::string_view asset_protocol_origin = "http://asset.localhost";

// The policy of the local origin's pages and the other settings, all compiled in.
SecurityConfig security_config();

}  // namespace config
