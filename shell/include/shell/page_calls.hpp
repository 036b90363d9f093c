#pragma once
// The calls of one web view's pages on their way in. The loop's thread, where
// handlers run, only hands each call's text over: the text is read (parsed,
// its shape, stamp and grants checked) on the application's runtime, one
// call of the web view at a time, and an admitted call comes back to the
// loop's thread through its one route, where App::run hands it on, in the
// order the page sent it. A call whose document has gone by the time it is
// read or run is not run; it is still answered once, and that answer goes
// with the document. The arguments of a large call that its handler has not
// kept are let go on the runtime, too.

#include <memory>
#include <string_view>
#include <vector>

#include "shell/app.hpp"
#include "shell/loop_queue.hpp"
#include "shell/page_call.hpp"

namespace shell {

// A call's text, or a part of it, and what keeps it alive, so that it moves
// on without a copy.
struct PageCallText {
  std::shared_ptr<const void> keep;
  std::string_view text;
};

// What a call whose document has gone is answered; the page never sees it.
inline constexpr std::string_view page_call_document_gone = "the page that sent the call has gone";

class PageCalls {
 public:
  // `app` must outlive the steps posted to `loop`.
  PageCalls(const App& app, std::shared_ptr<LoopScheduler> loop);

  // Both on the loop's thread, which is also the thread that shuts the
  // application down.
  // Documents are never null.
  // A part of a long call of `document`: the call's text goes on in the next
  // part, and ends in the text that send() takes.
  void hold_part(PageCallText part, const std::shared_ptr<ChannelHost>& document);
  // A call of `document`, or the last part of one that `parts_before` parts
  // came before, which must be those held for the document; parts held and
  // not claimed are dropped. `on_answer` receives exactly one answer.
  void send(PageCallText text, std::size_t parts_before, PageStamp stamp, std::shared_ptr<ChannelHost> document,
            Responder::Sink on_answer);

 private:
  struct Queue;
  std::shared_ptr<Queue> queue_;
  std::vector<PageCallText> parts_;
  std::weak_ptr<ChannelHost> parts_of_;
};

}  // namespace shell
