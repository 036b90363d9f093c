/*
 * Builds the content security policy as a map from directive to allowed sources, admitting the app
 * itself and the main web origin.
 */
#include "config/security.hpp"

#include "config/hosts.hpp"
#include "shell/local_origin.hpp"

namespace config {

SecurityConfig security_config() {
  const std::string web(hosts::web_main_origin);
  // A scheme followed by a colon is a CSP scheme source, which admits any URL of that scheme.
  const std::string local_scheme = std::string(shell::local_scheme) + ":";
  SecurityConfig security;
  security.csp = {
      {"default-src", {"'self'", web}},
      {"connect-src", {"'self'", web, std::string(ipc_source), local_scheme}},
      {"script-src", {"'self'", "'unsafe-eval'", web}},
      {"img-src", {"'self'", std::string(asset_scheme_source), std::string(asset_protocol_origin)}},
  };
  return security;
}

}  // namespace config
