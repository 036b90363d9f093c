#pragma once
// Permission manifests, resolved grants and the runtime authority that the
// shell consults on every plug-in command.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/pattern.hpp"
#include "shell/authority.hpp"
#include "shell/json.hpp"
#include "base/result.hpp"

namespace config {

struct Permission {
  std::string identifier;
  std::vector<std::string> allow;  // command names
  std::vector<std::string> deny;
};

struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;
};

struct Manifest {
  PermissionSet default_set;
  std::map<std::string, Permission> permissions;  // by identifier
};

using ManifestMap = std::map<std::string, Manifest>;  // by module key

// Where a call may come from: the local origin, or remote pages matching a pattern.
struct ExecutionContext {
  bool local = false;
  std::string url_pattern;
};

struct ResolvedCommand {
  ExecutionContext context;
  std::vector<std::string> windows;   // glob patterns
  std::vector<std::string> webviews;  // glob patterns
  std::optional<std::uint32_t> scope_id;
};

using Scope = shell::CommandScope;

struct ResolvedPermissions {
  std::map<std::string, std::vector<ResolvedCommand>> allowed;  // by command key
  std::map<std::string, std::vector<ResolvedCommand>> denied;
  std::map<std::uint32_t, Scope> command_scopes;
  std::map<std::string, Scope> global_scopes;  // by module
};

// The compiled-in manifests and grants as the records above.
ManifestMap compiled_manifests();
ResolvedPermissions compiled_permissions();

// "plugin:" + module + "|" + command.
std::string command_key(std::string_view module, std::string_view command);

class RuntimeAuthority final : public shell::Authority {
 public:
  // Parses every label glob and remote URL pattern; fails on the first that
  // does not parse.
  static base::Result<std::shared_ptr<const RuntimeAuthority>> create(ManifestMap manifests,
                                                                       ResolvedPermissions permissions);

  bool allows(std::string_view plugin, std::string_view command, const shell::CallOrigin& origin) const override;

  // The scopes of the entries that admit the call, each once; none for an
  // unscoped or a refused command.
  shell::CommandScopes scopes(std::string_view plugin, std::string_view command,
                              const shell::CallOrigin& origin) const override;

  // allows() and scopes() together, reading the page's URL once.
  std::optional<shell::CommandScopes> admit(std::string_view plugin, std::string_view command,
                                            const shell::CallOrigin& origin) const override;

  const ManifestMap& manifests() const { return manifests_; }
  const ResolvedPermissions& permissions() const { return permissions_; }

 private:
  // The calling page, read once per decision.
  struct Page {
    bool local = false;
    std::optional<UrlParts> remote;  // absent when local or when the URL does not parse
    explicit Page(std::string_view url);
  };

  struct Entry {
    std::optional<UrlPattern> remote;  // absent: the local origin
    std::vector<GlobPattern> windows;
    std::vector<GlobPattern> webviews;
    std::optional<std::uint32_t> scope_id;
    bool admits(const shell::CallOrigin& origin, const Page& page) const;
  };
  using EntryMap = std::map<std::string, std::vector<Entry>, std::less<>>;

  static base::Result<EntryMap> compile(const std::map<std::string, std::vector<ResolvedCommand>>& table);
  // Whether the grants admit the call; `scope_ids`, when given, receives the
  // scopes of the admitting entries, each once, in entry order.
  bool admitted(std::string_view key, const shell::CallOrigin& origin, const Page& page,
                std::vector<std::uint32_t>* scope_ids) const;

  ManifestMap manifests_;
  ResolvedPermissions permissions_;
  EntryMap allowed_;
  EntryMap denied_;
};

// The URL scope of the HTTP fetch commands: a request passes when its URL
// matches no denied value and at least one allowed value. Each value is an
// object {"url": pattern}.
class UrlScope {
 public:
  static base::Result<UrlScope> create(const shell::CommandScopes& scopes);
  bool allows(std::string_view url) const;

 private:
  std::vector<UrlPattern> allow_;
  std::vector<UrlPattern> deny_;
};

}  // namespace config
