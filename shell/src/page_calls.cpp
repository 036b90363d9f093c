#include "shell/page_calls.hpp"

#include <boost/asio/post.hpp>
#include <deque>
#include <exception>
#include <mutex>
#include <utility>

namespace shell {

namespace {

// A call at least this long may build arguments whose destruction would
// hold the loop up.
constexpr std::size_t large_call = 64 * 1024;

constexpr std::string_view incomplete_call = "the call arrived in parts and some were lost: it is not read";

struct Admitted {
  App::Admission admission;
  PageCall call;
};

// The call `text` holds, read and admitted, or the text it is refused with.
base::Result<Admitted> read_and_admit(const App& app, std::string_view text, PageStamp stamp) {
  auto read = read_page_call(text, std::move(stamp));
  if (!read) return base::fail(std::move(read).error());
  auto admitted = app.admit(read->name, read->origin);
  if (!admitted) return base::fail(std::move(admitted).error());
  return Admitted{std::move(*admitted), std::move(*read)};
}

// Runs `step`, which answers `responder`; whatever it throws is answered too,
// and never ends the thread the step runs on.
template <class Step>
void answering_throws(const Responder& responder, Step&& step) {
  try {
    step();
  } catch (const std::exception& e) {
    responder.reject(std::string("the call cannot be read: ") + e.what());
  } catch (...) {
    responder.reject("the call cannot be read");
  }
}

}  // namespace

struct PageCalls::Queue : std::enable_shared_from_this<Queue> {
  // Counts a call from when it is queued until it has run on the loop's
  // thread or was answered without running: while any is counted, later calls
  // of the web view queue behind it.
  class Unfinished {
   public:
    explicit Unfinished(std::shared_ptr<Queue> queue) : queue_(std::move(queue)) {}
    Unfinished(const Unfinished&) = delete;
    Unfinished& operator=(const Unfinished&) = delete;
    ~Unfinished() {
      std::lock_guard guard(queue_->lock);
      --queue_->unfinished;
    }

   private:
    std::shared_ptr<Queue> queue_;
  };

  struct Waiting {
    std::vector<PageCallText> parts;  // the call's text in the order sent
    PageStamp stamp;
    std::shared_ptr<ChannelHost> document;
    Responder responder;
    std::shared_ptr<const Unfinished> unfinished;
  };

  // Takes the waiting calls on a runtime thread. When the runtime ends
  // before the job has run, the calls still waiting are answered.
  class Job {
   public:
    explicit Job(std::shared_ptr<Queue> queue) : queue_(std::move(queue)) {}
    Job(Job&&) = default;
    Job& operator=(Job&&) = delete;
    ~Job() {
      if (queue_) queue_->abandon();
    }
    void operator()() { std::exchange(queue_, nullptr)->read_waiting(); }

   private:
    std::shared_ptr<Queue> queue_;
  };

  Queue(const App& a, std::shared_ptr<LoopScheduler> l) : app(a), loop(std::move(l)) {}

  void read_waiting();
  // Reads and runs a call on the loop's thread, when it is short and nothing
  // of the web view is on its way: the common call takes no thread hop.
  void read_here(std::string_view text, PageStamp stamp, std::shared_ptr<ChannelHost> document,
                 Responder responder);
  void read(Waiting call);
  void hand_on(Waiting call);
  void let_go(std::shared_ptr<const Json> args);
  void abandon();

  const App& app;
  const std::shared_ptr<LoopScheduler> loop;
  std::mutex lock;
  std::deque<Waiting> waiting;
  bool reading = false;  // a job on the runtime takes the waiting calls
  std::size_t unfinished = 0;
};

void PageCalls::Queue::read_waiting() {
  for (;;) {
    Waiting next;
    {
      std::lock_guard guard(lock);
      if (waiting.empty()) {
        reading = false;
        return;
      }
      next = std::move(waiting.front());
      waiting.pop_front();
    }
    read(std::move(next));
  }
}

void PageCalls::Queue::read(Waiting call) {
  auto responder = call.responder;
  answering_throws(responder, [&] { hand_on(std::move(call)); });
}

void PageCalls::Queue::hand_on(Waiting call) {
  if (call.document->closed()) return call.responder.reject(std::string(page_call_document_gone));
  std::string joined;
  if (call.parts.size() > 1) {
    std::size_t size = 0;
    for (const auto& part : call.parts) size += part.text.size();
    joined.reserve(size);
    for (const auto& part : call.parts) joined += part.text;
  }
  std::string_view text = call.parts.size() > 1 ? std::string_view(joined) : call.parts.front().text;
  const bool large = text.size() >= large_call;
  // A refused call's arguments go here, away from the loop's thread.
  auto admitted = read_and_admit(app, text, std::move(call.stamp));
  std::string().swap(joined);
  call.parts.clear();
  if (!admitted) return call.responder.reject(std::move(admitted).error());
  auto& read = admitted->call;
  auto args = std::make_shared<const Json>(std::move(read.args));
  loop->post([queue = shared_from_this(), name = std::move(read.name), args = std::move(args),
              origin = std::move(read.origin), admission = std::move(admitted->admission),
              document = std::move(call.document), responder = std::move(call.responder),
              unfinished = std::move(call.unfinished), large]() mutable {
    if (document->closed())
      responder.reject(std::string(page_call_document_gone));
    else
      queue->app.run(std::move(admission), std::move(name), args, std::move(origin), std::move(document),
                     std::move(responder));
    if (large) queue->let_go(std::move(args));
  });
}

void PageCalls::Queue::read_here(std::string_view text, PageStamp stamp, std::shared_ptr<ChannelHost> document,
                                 Responder responder) {
  auto answer = responder;
  answering_throws(answer, [&] {
    if (document->closed()) return answer.reject(std::string(page_call_document_gone));
    auto admitted = read_and_admit(app, text, std::move(stamp));
    if (!admitted) return answer.reject(std::move(admitted).error());
    auto& read = admitted->call;
    app.run(std::move(admitted->admission), std::move(read.name), std::make_shared<const Json>(std::move(read.args)),
            std::move(read.origin), std::move(document), std::move(responder));
  });
}

void PageCalls::Queue::let_go(std::shared_ptr<const Json> args) {
  // A handler that keeps its call lets its arguments go where it ends.
  if (args.use_count() > 1 || app.shut_down()) return;
  boost::asio::post(app.handle().runtime().executor(), [args = std::move(args)] {});
}

void PageCalls::Queue::abandon() {
  std::deque<Waiting> left;
  {
    std::lock_guard guard(lock);
    left.swap(waiting);
    reading = false;
  }
  for (auto& call : left) call.responder.reject(std::string(app_has_shut_down));
}

PageCalls::PageCalls(const App& app, std::shared_ptr<LoopScheduler> loop)
    : queue_(std::make_shared<Queue>(app, std::move(loop))) {}

void PageCalls::hold_part(PageCallText part, const std::shared_ptr<ChannelHost>& document) {
  if (parts_of_.lock() != document) {
    parts_.clear();
    parts_of_ = document;
  }
  parts_.push_back(std::move(part));
}

void PageCalls::send(PageCallText text, std::size_t parts_before, PageStamp stamp,
                     std::shared_ptr<ChannelHost> document, Responder::Sink on_answer) {
  Responder responder(std::move(on_answer));
  std::vector<PageCallText> parts;
  if (parts_before > 0) {
    if (parts_before != parts_.size() || parts_of_.lock() != document) {
      parts_.clear();
      return responder.reject(std::string(incomplete_call));
    }
    parts.swap(parts_);
  }
  parts_.clear();
  parts_of_.reset();
  if (queue_->app.shut_down()) return responder.reject(std::string(app_has_shut_down));
  bool here = false;
  bool start = false;
  {
    std::lock_guard guard(queue_->lock);
    here = parts.empty() && text.text.size() < large_call && queue_->unfinished == 0;
    if (!here) {
      parts.push_back(std::move(text));
      ++queue_->unfinished;
      queue_->waiting.push_back({std::move(parts), std::move(stamp), std::move(document), std::move(responder),
                                 std::make_shared<const Queue::Unfinished>(queue_)});
      start = !std::exchange(queue_->reading, true);
    }
  }
  if (here) return queue_->read_here(text.text, std::move(stamp), std::move(document), std::move(responder));
  if (start) boost::asio::post(queue_->app.handle().runtime().executor(), Queue::Job(queue_));
}

}  // namespace shell
