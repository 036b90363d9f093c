#include "shell/page_document.hpp"

namespace shell {

PageDocument::PageDocument(std::shared_ptr<LoopScheduler> loop, Push push)
    : loop_(std::move(loop)), push_(std::move(push)) {}

namespace {

std::string closed_page(std::uint32_t id) { return "the page of channel " + std::to_string(id) + " is closed"; }

}  // namespace

base::Status PageDocument::deliver(std::uint32_t id, std::string json_text) {
  if (json_text.size() >= long_message) return deliver_alone(id, std::move(json_text));
  std::lock_guard guard(lock_);
  if (closed_) return base::fail(closed_page(id));
  if (!open_batch_) {
    open_batch_ = std::make_shared<Batch>();
    open_batch_->text += '[';
    // Posted under the lock, so batches and answers queue in sending order.
    loop_->post([self = shared_from_this(), batch = open_batch_] { self->flush(batch); });
  } else {
    open_batch_->text += ',';
  }
  auto& text = open_batch_->text;
  text += '[';
  text += std::to_string(id);
  text += ',';
  text += json_text;
  text += ']';
  // Room for the closing "]", so that the loop's thread never copies the batch.
  if (text.size() == text.capacity()) text.reserve(2 * text.size());
  return {};
}

base::Status PageDocument::deliver_alone(std::uint32_t id, std::string json_text) {
  if (closed()) return base::fail(closed_page(id));
  // Written whole here, with room for the closing "]", outside the lock.
  auto batch = std::make_shared<Batch>();
  const std::string head = "[[" + std::to_string(id) + ",";
  batch->text.reserve(head.size() + json_text.size() + 2);
  batch->text += head;
  batch->text += json_text;
  batch->text += ']';
  std::string().swap(json_text);
  std::lock_guard guard(lock_);
  if (closed_) return base::fail(closed_page(id));
  // Messages sent from now on go in a batch behind this one.
  open_batch_ = nullptr;
  loop_->post([self = shared_from_this(), batch = std::move(batch)] { self->flush(batch); });
  return {};
}

void PageDocument::post_answer(std::function<void()> answer) {
  std::lock_guard guard(lock_);
  // Messages sent from now on go in a batch behind the answer.
  open_batch_ = nullptr;
  loop_->post([self = shared_from_this(), answer = std::move(answer)] {
    if (!self->closed()) answer();
  });
}

void PageDocument::flush(const std::shared_ptr<Batch>& batch) {
  std::string text;
  {
    std::lock_guard guard(lock_);
    if (open_batch_ == batch) open_batch_ = nullptr;
    if (closed_) return;
    text.swap(batch->text);
  }
  text += ']';
  push_(std::move(text));
}

void PageDocument::on_close(std::function<void()> release) {
  {
    std::lock_guard guard(lock_);
    if (!closed_) {
      releases_.push_back(std::move(release));
      return;
    }
  }
  release();
}

void PageDocument::close() {
  std::vector<std::function<void()>> releases;
  Push push;
  {
    std::lock_guard guard(lock_);
    closed_ = true;
    open_batch_ = nullptr;
    push.swap(push_);
    releases.swap(releases_);
  }
  // Outside the lock: a release may send on another channel of this
  // document, which then fails.
  for (auto& release : releases) release();
}

bool PageDocument::closed() const {
  std::lock_guard guard(lock_);
  return closed_;
}

}  // namespace shell
