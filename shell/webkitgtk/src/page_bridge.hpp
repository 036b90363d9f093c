#pragma once
// The page bridge of one web view: the scripts every trusted page gets, the
// native message handler, and the route of answers and channel messages back
// to the page.

#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/invocation.hpp"
#include "shell/answer_parts.hpp"
#include "shell/loop_queue.hpp"
#include "shell/page_document.hpp"

namespace shell::webkitgtk {

struct DesktopWindow;

inline constexpr const char* bridge_world = "quillora-bridge";
inline constexpr const char* guard_world = "quillora-guard";

// The content manager of a new web view with the bridge and the plug-ins' page
// scripts; calls arrive at `window`'s desktop.
WebKitUserContentManager* bridge_content_manager(DesktopWindow& window, const std::vector<std::string>& trusted_origins,
                                                 const std::vector<std::string>& page_scripts);

// The loop queue of the GTK main loop: every step runs from one idle source.
std::shared_ptr<LoopQueue> gtk_loop_queue();

// A new document of `view`: its channel batches are pushed to the page
// through the bridge world, on the loop's thread; it holds `view` until it
// closes. A long batch is held in `parts`, the document's, for the page to
// take in turn, as a long answer is.
std::shared_ptr<PageDocument> view_document(WebKitWebView* view, std::shared_ptr<LoopScheduler> loop,
                                            std::shared_ptr<AnswerParts> parts);

// The sink that answers one call of `document` through `reply`. It takes the
// answer as JSON text, written on the thread that answers; the answer queues
// behind the messages the document was sent before it, and is dropped when
// the document has gone by then. A long answer is held in `parts`, the
// document's, for the page to take in turn.
Responder::Sink reply_sink(WebKitScriptMessageReply* reply, JSCContext* context,
                           std::shared_ptr<PageDocument> document, std::shared_ptr<AnswerParts> parts);

}  // namespace shell::webkitgtk
