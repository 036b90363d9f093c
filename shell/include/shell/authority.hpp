#pragma once
// The permission hook: every plug-in command is checked before it reaches its plug-in.

#include <string>
#include <string_view>

namespace shell {

// Where a call comes from.
struct CallOrigin {
  std::string window_label = "main";
  std::string webview_label = "main";
  std::string url;  // the calling page's address
};

class Authority {
 public:
  virtual ~Authority() = default;
  // `plugin` is the plug-in id, `command` the name after "|".
  virtual bool allows(std::string_view plugin, std::string_view command, const CallOrigin& origin) const = 0;
};

class AllowAll final : public Authority {
 public:
  bool allows(std::string_view, std::string_view, const CallOrigin&) const override { return true; }
};

}  // namespace shell
