/*
 * Turns the generated permission tables into manifest and grant records, and compiles the grants
 * into a RuntimeAuthority whose globs and URL patterns are parsed once, at creation. Each decision
 * builds a Page from the caller's URL, looks up the command key, and refuses when any denied entry
 * admits the caller; otherwise the call passes if an allowed entry does, and admit() also gathers
 * the scopes those entries name. UrlScope reads such scopes as allow and deny URL patterns.
 */
#include "config/permissions.hpp"

#include <algorithm>

#include "config/permission_data.hpp"
#include "shell/local_origin.hpp"

namespace config {

namespace {

std::vector<std::string> strings(std::span<const std::string_view> views) { return {views.begin(), views.end()}; }

// A key that appears twice appends to one list, since operator[] reuses the existing entry; scope
// id 0 becomes no scope, and local entries carry their empty pattern along.
std::map<std::string, std::vector<ResolvedCommand>> resolved_table(std::span<const data::CommandData> table) {
  std::map<std::string, std::vector<ResolvedCommand>> out;
  for (const auto& command : table) {
    auto& entries = out[std::string(command.key)];
    entries.reserve(command.entries.size());
    for (const auto& entry : command.entries) {
      entries.push_back({{entry.local, std::string(entry.url_pattern)},
                         strings(entry.windows),
                         strings(entry.webviews),
                         entry.scope_id ? std::optional<std::uint32_t>(entry.scope_id) : std::nullopt});
    }
  }
  return out;
}

template <class Pattern>
base::Result<std::vector<Pattern>> parse_all(const std::vector<std::string>& texts) {
  std::vector<Pattern> out;
  out.reserve(texts.size());
  for (const auto& text : texts) {
    auto parsed = Pattern::parse(text);
    if (!parsed) return base::fail(std::move(parsed).error());
    out.push_back(std::move(*parsed));
  }
  return out;
}

bool any_matches(const std::vector<GlobPattern>& globs, std::string_view label) {
  return std::any_of(globs.begin(), globs.end(), [&](const GlobPattern& g) { return g.matches(label); });
}

}  // namespace

ManifestMap compiled_manifests() {
  ManifestMap out;
  for (const auto& manifest : data::manifests()) {
    Manifest m;
    // The default set gets the identifier "default" and no description.
    m.default_set = {"default", "", strings(manifest.default_set)};
    for (const auto& permission : manifest.permissions) {
      // Each data row becomes a permission with a single allowed or denied command; emplace keeps
      // the first row when two share an identifier.
      Permission p{std::string(permission.identifier), {}, {}};
      (permission.allow ? p.allow : p.deny).emplace_back(permission.command);
      m.permissions.emplace(p.identifier, std::move(p));
    }
    out.emplace(std::string(manifest.key), std::move(m));
  }
  return out;
}

ResolvedPermissions compiled_permissions() {
  ResolvedPermissions out;
  out.allowed = resolved_table(data::allowed_commands());
  out.denied = resolved_table(data::denied_commands());
  for (const auto& scope : data::command_scopes()) {
    Scope s;
    // Each URL is wrapped as {"url": url}, the value shape UrlScope::create reads; a repeated
    // scope id keeps its first record.
    for (auto url : scope.allow_urls) s.allow.push_back(shell::Json{{"url", url}});
    for (auto url : scope.deny_urls) s.deny.push_back(shell::Json{{"url", url}});
    out.command_scopes.emplace(scope.id, std::move(s));
  }
  return out;
}

// command_key("http", "fetch") gives "plugin:http|fetch", the key form of the data tables.
std::string command_key(std::string_view module, std::string_view command) {
  std::string key = "plugin:";
  key.append(module).append("|").append(command);
  return key;
}

RuntimeAuthority::Page::Page(std::string_view url) : local(shell::is_local_origin_url(url)) {
  // Remote parts are read only for non-local pages; a URL that fails to parse leaves local false
  // and remote absent, so no entry of either kind admits the call.
  if (!local) remote = UrlParts::parse(url);
}

bool RuntimeAuthority::Entry::admits(const shell::CallOrigin& origin, const Page& page) const {
  // The page must fit the entry's origin kind, and then its webview or window label must match one
  // glob; an entry with both glob lists empty admits nothing.
  bool from = remote ? page.remote && remote->matches(*page.remote) : page.local;
  return from && (any_matches(webviews, origin.webview_label) || any_matches(windows, origin.window_label));
}

base::Result<RuntimeAuthority::EntryMap> RuntimeAuthority::compile(
    const std::map<std::string, std::vector<ResolvedCommand>>& table) {
  EntryMap out;
  for (const auto& [key, commands] : table) {
    auto& entries = out[key];
    for (const auto& command : commands) {
      Entry entry;
      // A local entry ignores its url_pattern; only remote entries parse one, failing on the first
      // bad pattern.
      if (!command.context.local) {
        auto pattern = UrlPattern::parse(command.context.url_pattern);
        if (!pattern) return base::fail(std::move(pattern).error());
        entry.remote = std::move(*pattern);
      }
      auto windows = parse_all<GlobPattern>(command.windows);
      if (!windows) return base::fail(std::move(windows).error());
      auto webviews = parse_all<GlobPattern>(command.webviews);
      if (!webviews) return base::fail(std::move(webviews).error());
      entry.windows = std::move(*windows);
      entry.webviews = std::move(*webviews);
      entry.scope_id = command.scope_id;
      entries.push_back(std::move(entry));
    }
  }
  return out;
}

base::Result<std::shared_ptr<const RuntimeAuthority>> RuntimeAuthority::create(ManifestMap manifests,
                                                                                ResolvedPermissions permissions) {
  auto allowed = compile(permissions.allowed);
  if (!allowed) return base::fail(std::move(allowed).error());
  auto denied = compile(permissions.denied);
  if (!denied) return base::fail(std::move(denied).error());
  // Every scope id of an allowed entry must exist in command_scopes, so admit() can look ids up
  // with at(); ids on denied entries are not checked, as their scopes are never read.
  for (const auto& [key, entries] : *allowed)
    for (const auto& entry : entries)
      if (entry.scope_id && !permissions.command_scopes.contains(*entry.scope_id))
        return base::fail("command " + key + " names the unknown scope " + std::to_string(*entry.scope_id));
  auto authority = std::shared_ptr<RuntimeAuthority>(new RuntimeAuthority());
  authority->manifests_ = std::move(manifests);
  authority->permissions_ = std::move(permissions);
  authority->allowed_ = std::move(*allowed);
  authority->denied_ = std::move(*denied);
  return std::shared_ptr<const RuntimeAuthority>(std::move(authority));
}

bool RuntimeAuthority::admitted(std::string_view key, const shell::CallOrigin& origin, const Page& page,
                                std::vector<std::uint32_t>* scope_ids) const {
  auto allowed = allowed_.find(key);
  // A command with no allow entries is refused even when nothing denies it. Denials are tested
  // first and win: one matching denied entry refuses the call whatever the allowed entries say.
  if (allowed == allowed_.end()) return false;
  if (auto denied = denied_.find(key); denied != denied_.end())
    for (const auto& entry : denied->second)
      if (entry.admits(origin, page)) return false;
  bool admitted = false;
  for (const auto& entry : allowed->second) {
    if (!entry.admits(origin, page)) continue;
    admitted = true;
    // Without an output list the first admitting entry settles the answer; with one, every entry
    // is visited and each new scope id is added once, in entry order.
    if (!scope_ids) break;
    if (entry.scope_id && std::find(scope_ids->begin(), scope_ids->end(), *entry.scope_id) == scope_ids->end())
      scope_ids->push_back(*entry.scope_id);
  }
  return admitted;
}

bool RuntimeAuthority::allows(std::string_view plugin, std::string_view command,
                              const shell::CallOrigin& origin) const {
  // The page URL is parsed for this decision only.
  return admitted(command_key(plugin, command), origin, Page(origin.url), nullptr);
}

std::optional<shell::CommandScopes> RuntimeAuthority::admit(std::string_view plugin, std::string_view command,
                                                            const shell::CallOrigin& origin) const {
  std::vector<std::uint32_t> ids;
  if (!admitted(command_key(plugin, command), origin, Page(origin.url), &ids)) return std::nullopt;
  shell::CommandScopes out;
  out.reserve(ids.size());
  for (auto id : ids) out.push_back(permissions_.command_scopes.at(id));
  return out;
}

shell::CommandScopes RuntimeAuthority::scopes(std::string_view plugin, std::string_view command,
                                              const shell::CallOrigin& origin) const {
  auto admitted = admit(plugin, command, origin);
  // A refused call and an unscoped one both yield an empty list.
  return admitted ? std::move(*admitted) : shell::CommandScopes{};
}

base::Result<UrlScope> UrlScope::create(const shell::CommandScopes& scopes) {
  UrlScope out;
  auto add = [](std::vector<UrlPattern>& into, const std::vector<shell::Json>& values) -> base::Status {
    for (const auto& value : values) {
      auto url = value.find("url");
      // Every value must be an object with a string "url"; patterns of all scopes are pooled into
      // one allow list and one deny list, and the first bad value fails creation.
      if (!value.is_object() || url == value.end() || !url->is_string())
        return base::fail("scope value without a \"url\" text: " + shell::dump_compact(value));
      auto pattern = UrlPattern::parse(url->get<std::string>());
      if (!pattern) return base::fail(std::move(pattern).error());
      into.push_back(std::move(*pattern));
    }
    return {};
  };
  for (const auto& scope : scopes) {
    if (auto s = add(out.allow_, scope.allow); !s) return base::fail(std::move(s).error());
    if (auto s = add(out.deny_, scope.deny); !s) return base::fail(std::move(s).error());
  }
  return out;
}

bool UrlScope::allows(std::string_view url) const {
  // Read once for all the patterns; a URL that does not parse matches none.
  const auto parts = UrlParts::parse(url);
  if (!parts) return false;
  auto hit = [&](const UrlPattern& p) { return p.matches(*parts); };
  // Deny wins over allow, and with no allow patterns every URL is refused.
  return std::none_of(deny_.begin(), deny_.end(), hit) && std::any_of(allow_.begin(), allow_.end(), hit);
}

}  // namespace config
