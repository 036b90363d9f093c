// The grants' label globs, remote URL patterns and the URL scope.
//
// Input: one byte choosing the part, then texts separated by NUL bytes:
//   0  glob, label: on ASCII a glob matches as fnmatch(3) does (without
//      escapes; "[^", "[:", "[=" and "[." are not part of this glob syntax);
//   1  URL pattern, URL: a pattern admits its own text, and a URL it admits
//      has its scheme, host and port;
//   2  window label, web-view label, page URL, command, fetch URL: the
//      compiled grants admit a call only from a granted label and origin, a
//      call they admit to a scoped command receives scopes, and those scopes
//      admit only URLs of their origins.
#include <fnmatch.h>

#include <algorithm>
#include <string>
#include <vector>

#include "config/hosts.hpp"
#include "config/pattern.hpp"
#include "config/permissions.hpp"
#include "fuzz_check.hpp"
#include "fuzz_input.hpp"
#include "shell/local_origin.hpp"

namespace {

using config::UrlParts;

bool is_ascii_text(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c > 0 && static_cast<unsigned char>(c) < 0x80; });
}

void check_glob(std::string_view pattern_text, std::string_view label) {
  const auto glob = config::GlobPattern::parse(pattern_text);
  if (!glob) return;
  const bool matches = glob->matches(label);
  if (!is_ascii_text(pattern_text) || !is_ascii_text(label)) return;
  for (std::string_view foreign : {"[^", "[:", "[=", "[."})
    if (pattern_text.find(foreign) != std::string_view::npos) return;
  const std::string pattern(pattern_text);
  const std::string text(label);
  const bool reference = fnmatch(pattern.c_str(), text.c_str(), FNM_NOESCAPE) == 0;
  FUZZ_CHECK(matches == reference, fuzz::printable(pattern) + " ~ " + fuzz::printable(text) +
                                       (matches ? ": glob matches, fnmatch does not" : ": fnmatch matches, glob does not"));
}

std::string origin_of(const UrlParts& parts) { return parts.scheme + "://" + parts.host + ":" + parts.port; }

void check_url_pattern(std::string_view pattern_text, std::string_view url) {
  const auto pattern = config::UrlPattern::parse(pattern_text);
  if (!pattern) return;
  const auto own = UrlParts::parse(pattern_text);
  FUZZ_CHECK(own && pattern->matches(pattern_text), fuzz::printable(pattern_text));
  if (!pattern->matches(url)) return;
  const auto parts = UrlParts::parse(url);
  FUZZ_CHECK(parts && origin_of(*parts) == origin_of(*own),
             fuzz::printable(pattern_text) + " admits " + fuzz::printable(url));
}

struct Grants {
  std::shared_ptr<const config::RuntimeAuthority> authority;
  std::vector<std::string> keys;  // every allowed command key
  std::vector<std::string> scope_origins;
};

const Grants& grants() {
  static const Grants compiled = [] {
    Grants g;
    auto authority = config::RuntimeAuthority::create(config::compiled_manifests(), config::compiled_permissions());
    FUZZ_CHECK(authority, authority.error());
    g.authority = *authority;
    for (const auto& [key, entries] : g.authority->permissions().allowed) g.keys.push_back(key);
    for (auto origin : {config::hosts::api_main_origin, config::hosts::api_second_origin,
                        config::hosts::dev_local_origin, config::hosts::dev_lan_origin})
      g.scope_origins.push_back(origin_of(*UrlParts::parse(origin)));
    return g;
  }();
  return compiled;
}

// Whether one of the grant's entries names the labels and the page's origin.
bool granted_origin(const std::vector<config::ResolvedCommand>& entries, const shell::CallOrigin& origin) {
  const auto page = UrlParts::parse(origin.url);
  return std::any_of(entries.begin(), entries.end(), [&](const config::ResolvedCommand& entry) {
    const auto has = [](const std::vector<std::string>& labels, const std::string& label) {
      return std::find(labels.begin(), labels.end(), label) != labels.end();
    };
    if (!has(entry.windows, origin.window_label) && !has(entry.webviews, origin.webview_label)) return false;
    if (entry.context.local) return shell::is_local_origin_url(origin.url);
    const auto granted = UrlParts::parse(entry.context.url_pattern);
    return page && granted && origin_of(*page) == origin_of(*granted);
  });
}

void check_authority(fuzz::Input& input) {
  const auto& g = grants();
  shell::CallOrigin origin;
  origin.window_label = input.text_until('\0');
  origin.webview_label = input.text_until('\0');
  origin.url = input.text_until('\0');
  const auto& key = g.keys[input.byte() % g.keys.size()];
  const std::string fetch_url(input.rest());

  const auto module = key.substr(7, key.find('|') - 7);
  const auto command = key.substr(key.find('|') + 1);
  // As the dispatcher asks: one decision with its scopes.
  const auto admitted = g.authority->admit(module, command, origin);
  const bool allowed = admitted.has_value();
  const auto scopes = admitted.value_or(shell::CommandScopes{});
  const auto& entries = g.authority->permissions().allowed.at(key);
  const bool scoped = std::any_of(entries.begin(), entries.end(), [](const auto& e) { return e.scope_id.has_value(); });
  const std::string call = key + " from " + fuzz::printable(origin.window_label) + "/" +
                           fuzz::printable(origin.webview_label) + " at " + fuzz::printable(origin.url);

  FUZZ_CHECK(g.authority->allows(module, command, origin) == allowed, "allows and admit differ on " + call);
  FUZZ_CHECK(!allowed || granted_origin(entries, origin), "admitted " + call);
  // A scoped command receives scopes exactly when it is admitted; any other none.
  FUZZ_CHECK(scoped ? allowed == !scopes.empty() : scopes.empty(), std::to_string(scopes.size()) + " scopes of " + call);
  if (!allowed) return;
  const auto scope = config::UrlScope::create(scopes);
  FUZZ_CHECK(scope, scope.error());
  if (!scope->allows(fetch_url)) return;
  const auto parts = UrlParts::parse(fetch_url);
  FUZZ_CHECK(parts && std::find(g.scope_origins.begin(), g.scope_origins.end(), origin_of(*parts)) !=
                          g.scope_origins.end(),
             "scope of " + call + " admits " + fuzz::printable(fetch_url));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  switch (input.byte() % 3) {
    case 0: {
      const auto pattern = input.text_until('\0');
      check_glob(pattern, input.rest());
      break;
    }
    case 1: {
      const auto pattern = input.text_until('\0');
      check_url_pattern(pattern, input.rest());
      break;
    }
    default:
      check_authority(input);
      break;
  }
  return 0;
}
