#pragma once
// One document of a web view as the event loop serves it: the host of its
// channels and the route of the answers to its calls. Messages are batched
// and batches and answers travel one LoopScheduler, so each arrives in the
// order it was sent: a message sent before an answer arrives before it. When
// the document goes (its web view commits a new one, or closes), what is
// still queued for it is dropped: nothing reaches the next document.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shell/channel.hpp"
#include "shell/loop_queue.hpp"

namespace shell {

class PageDocument final : public ChannelHost, public std::enable_shared_from_this<PageDocument> {
 public:
  // Hands one batch, "[[id,message],...]", to the page; on the loop's thread.
  using Push = std::function<void(std::string batch)>;

  // A message at least this long goes in a batch of its own, written on the
  // sending thread, so that the loop's thread never copies it.
  static constexpr std::size_t long_message = 64 * 1024;

  PageDocument(std::shared_ptr<LoopScheduler> loop, Push push);

  base::Status deliver(std::uint32_t id, std::string json_text) override;
  void on_close(std::function<void()> release) override;

  // Queues `answer` behind every message sent so far; it runs on the loop's
  // thread while the document is still open, and is dropped otherwise.
  void post_answer(std::function<void()> answer);

  // On the loop's thread when the document goes: later messages are refused,
  // queued batches and answers dropped, the push let go, and the releases run.
  void close();
  bool closed() const override;

 private:
  struct Batch {
    // "[[id,message],[id,message]..." until it is pushed, when its "]" is added.
    std::string text;
  };
  void flush(const std::shared_ptr<Batch>& batch);
  base::Status deliver_alone(std::uint32_t id, std::string json_text);

  std::shared_ptr<LoopScheduler> loop_;
  mutable std::mutex lock_;
  Push push_;
  // The batch that later messages join until it is pushed or an answer is queued behind it.
  std::shared_ptr<Batch> open_batch_;
  bool closed_ = false;
  std::vector<std::function<void()>> releases_;
};

}  // namespace shell
