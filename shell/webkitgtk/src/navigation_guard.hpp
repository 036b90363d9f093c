#pragma once
// Keeps every window's top-level document on a trusted origin. A content rule
// list makes the web process stop a top-level document of any other origin
// before its request is sent (WebKit's navigation policy cannot tell a
// subframe's navigation from the top frame's, and its response policy comes
// after the request); a response check stays behind the rules for whatever
// they do not see. A stopped web page goes to the default browser.

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>
#include <vector>

namespace shell::webkitgtk {

// The content rules (WebKit's content-blocker JSON) that stop every top-frame
// document outside `trusted_origins` ("https://host", "http://host:port",
// "quillora://localhost").
std::string top_document_rules(const std::vector<std::string>& trusted_origins);

class NavigationGuard {
 public:
  // Starts compiling the rules; call on the loop's thread.
  explicit NavigationGuard(std::vector<std::string> trusted_origins);
  ~NavigationGuard();
  NavigationGuard(const NavigationGuard&) = delete;
  NavigationGuard& operator=(const NavigationGuard&) = delete;

  // Adds the rules and the checks to `view` before its first load, once the
  // rules are compiled. The guard outlives every view it guards.
  void guard(WebKitWebView* view);

  bool trusted(std::string_view origin) const;

 private:
  void on_compiled(WebKitUserContentFilterStore* store, GAsyncResult* result);
  // Runs the loop's context until the compilation has answered.
  void await_rules();

  std::vector<std::string> trusted_origins_;
  std::string folder_;  // where WebKit writes the compiled rules
  bool compiled_ = false;
  WebKitUserContentFilter* rules_ = nullptr;  // none when they did not compile
};

}  // namespace shell::webkitgtk
