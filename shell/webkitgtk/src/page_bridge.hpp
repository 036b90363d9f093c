#pragma once
// The page bridge of one web view: the scripts every trusted page gets, the
// native message handler, and page channels pushed back to the page.

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shell/channel.hpp"
#include "shell/invocation.hpp"

namespace shell::webkitgtk {

struct DesktopWindow;

inline constexpr const char* bridge_world = "quillora-bridge";
inline constexpr const char* guard_world = "quillora-guard";

// The content manager of a new web view with the bridge and the plug-ins' page
// scripts; calls arrive at `window`'s desktop.
WebKitUserContentManager* bridge_content_manager(DesktopWindow& window, const std::vector<std::string>& trusted_origins,
                                                 const std::vector<std::string>& page_scripts);

// Channel messages for one document of a web view, batched and pushed to the
// page on the loop's thread.
class ViewChannels final : public ChannelHost, public std::enable_shared_from_this<ViewChannels> {
 public:
  explicit ViewChannels(WebKitWebView* view) : view_(view) {}
  base::Status deliver(std::uint32_t id, std::string json_text) override;
  void on_close(std::function<void()> release) override;
  // On the loop's thread when the document or its web view goes: later
  // messages are refused, queued ones dropped, and the releases run.
  void close();

 private:
  static int flush(void* self);
  std::mutex lock_;
  WebKitWebView* view_;  // read on the loop's thread only
  std::string queue_;    // "[id,message],[id,message]..."
  bool scheduled_ = false;
  bool closed_ = false;
  std::vector<std::function<void()>> releases_;
};

// The sink that answers a page's call through `reply`, on the loop's thread,
// whichever thread answers; a call dropped unanswered is rejected.
Responder::Sink reply_sink(WebKitScriptMessageReply* reply, JSCContext* context);

}  // namespace shell::webkitgtk
