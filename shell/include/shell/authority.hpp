#pragma once
// The permission hook: every plug-in command is checked before it reaches its
// plug-in, and a command whose grant entries carry scopes receives them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/json.hpp"

namespace shell {

// Where a call comes from.
struct CallOrigin {
  std::string window_label = "main";
  std::string webview_label = "main";
  std::string url;  // the calling page's address
};

// The values one grant entry's scope allows and denies, as the grants wrote
// them (for the HTTP commands each is {"url": pattern}).
struct CommandScope {
  std::vector<Json> allow;
  std::vector<Json> deny;
};
using CommandScopes = std::vector<CommandScope>;

class Authority {
 public:
  virtual ~Authority() = default;
  // `plugin` is the plug-in id, `command` the name after "|".
  virtual bool allows(std::string_view plugin, std::string_view command, const CallOrigin& origin) const = 0;
  // The scopes of the entries that admit an allowed call, each once; the
  // command receives them with the call. None unless the authority has scopes.
  virtual CommandScopes scopes(std::string_view /*plugin*/, std::string_view /*command*/,
                               const CallOrigin& /*origin*/) const {
    return {};
  }
  // Both answers at once, as the dispatcher asks them: nothing when the call
  // is refused, else the scopes it receives. An authority that reads the
  // page's URL for each answer overrides it to read it once.
  virtual std::optional<CommandScopes> admit(std::string_view plugin, std::string_view command,
                                             const CallOrigin& origin) const {
    if (!allows(plugin, command, origin)) return std::nullopt;
    return scopes(plugin, command, origin);
  }
};

class AllowAll final : public Authority {
 public:
  bool allows(std::string_view, std::string_view, const CallOrigin&) const override { return true; }
};

}  // namespace shell
