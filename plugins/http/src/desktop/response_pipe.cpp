/*
 * Carries one response from the transfer side to the page: first the head to a waiter, then body
 * bytes buffered up to buffer_limit and handed out in chunks of at most read_limit. deliver_head,
 * push and end come from the transfer; await_head, read and cancel from the page. Every state
 * change happens under lock_, and responders and the on_end callback run only after unlocking.
 * finish runs on_end once, on the first move into delivered or cancelled.
 */
#include "desktop/response_pipe.hpp"

#include <algorithm>
#include <vector>

#include "error/error.hpp"

namespace http_plugin {

namespace {

shell::Json head_json(const ResponseHead& head, bool redirected, std::uint32_t rid) {
  shell::Json headers = shell::Json::array();
  // Header order and duplicate names are kept.
  for (const auto& [name, value] : head.headers) headers.push_back({name, value});
  return {{"status", head.status},         {"statusText", head.status_text}, {"url", head.url},
          {"headers", std::move(headers)}, {"redirected", redirected},       {"rid", rid}};
}

// An empty array tells the page the body has ended; a failure rejects instead.
void answer_end(const shell::Responder& responder, const std::optional<std::string>& failure) {
  if (failure)
    responder.reject(*failure);
  else
    responder.resolve(shell::Json::array());
}

}  // namespace

void ResponsePipe::on_end(std::function<void()> on_end) {
  std::lock_guard lock(lock_);
  on_end_ = std::move(on_end);
}

void ResponsePipe::await_head(shell::Responder responder, std::uint32_t response_id) {
  Lock lock(lock_);
  // A pipe cancelled before send registered its waiter rejects at once.
  if (state_ == State::cancelled) {
    lock.unlock();
    responder.reject(std::string(cancelled_text));
    return;
  }
  head_waiter_ = std::move(responder);
  response_id_ = response_id;
}

bool ResponsePipe::read(shell::Responder responder) {
  Lock lock(lock_);
  if (state_ == State::cancelled) {
    lock.unlock();
    responder.reject(std::string(cancelled_text));
    return false;
  }
  if (!body_.empty()) {
    auto chunk = take_chunk();
    // Resumes only a paused transfer whose buffer is now below the limit; the caller tells the
    // engine.
    bool resume = paused_ && body_.size() < buffer_limit;
    if (resume) paused_ = false;
    lock.unlock();
    responder.resolve(std::move(chunk));
    return resume;
  }
  // Once ended with the buffer drained, every read answers the end; on_end does not run again.
  if (state_ == State::ended || state_ == State::delivered) {
    auto failure = failure_;
    finish(lock, State::delivered);
    answer_end(responder, failure);
    return false;
  }
  // One pending read at a time.
  if (reader_) {
    lock.unlock();
    responder.reject("a read of this response is already waiting");
    return false;
  }
  reader_ = std::move(responder);
  return false;
}

bool ResponsePipe::cancel() {
  Lock lock(lock_);
  // After delivery there is nothing to cancel, so the caller only drops the ids.
  if (state_ == State::delivered || state_ == State::cancelled) return false;
  auto waiter = std::exchange(head_waiter_, std::nullopt);
  auto reader = std::exchange(reader_, std::nullopt);
  // Nobody reads a cancelled body: its bytes go now, outside the lock.
  std::string unread;
  unread.swap(body_);
  finish(lock, State::cancelled);
  if (waiter) waiter->reject(std::string(cancelled_text));
  if (reader) reader->reject(std::string(cancelled_text));
  return true;
}

bool ResponsePipe::cancelled() const {
  std::lock_guard lock(lock_);
  return state_ == State::cancelled;
}

void ResponsePipe::deliver_head(const ResponseHead& head, bool redirected) {
  Lock lock(lock_);
  // Ignored once cancelled or ended, so only the first head is answered.
  if (state_ != State::awaiting_head) return;
  state_ = State::body;
  auto waiter = std::exchange(head_waiter_, std::nullopt);
  auto rid = response_id_;
  lock.unlock();
  if (waiter) waiter->resolve(head_json(head, redirected, rid));
}

ResponsePipe::Push ResponsePipe::push(std::string_view bytes) {
  Lock lock(lock_);
  if (state_ == State::cancelled || state_ == State::delivered) return Push::closed;
  // Checked before appending, so one push may take the buffer past buffer_limit; a full buffer
  // appends nothing and pauses.
  if (body_.size() >= buffer_limit) {
    paused_ = true;
    return Push::full;
  }
  body_.append(bytes);
  // A waiting reader gets the bytes at once.
  if (!reader_) return Push::taken;
  auto reader = std::exchange(reader_, std::nullopt);
  auto chunk = take_chunk();
  lock.unlock();
  reader->resolve(std::move(chunk));
  return Push::taken;
}

void ResponsePipe::end(std::optional<std::string> failure) {
  Lock lock(lock_);
  if (state_ == State::delivered || state_ == State::cancelled) return;
  if (state_ == State::awaiting_head) {
    // Ending before any head always rejects both waiters, with "the server sent no response" when
    // no failure was given.
    failure_ = failure.value_or("the server sent no response");
    auto waiter = std::exchange(head_waiter_, std::nullopt);
    auto reader = std::exchange(reader_, std::nullopt);
    auto text = *failure_;
    finish(lock, State::delivered);
    if (waiter) waiter->reject(text);
    if (reader) reader->reject(text);
    return;
  }
  failure_ = std::move(failure);
  // With bytes still buffered or no reader waiting, the end waits for a read to drain the buffer.
  if (!reader_ || !body_.empty()) {
    state_ = State::ended;
    return;
  }
  auto reader = std::exchange(reader_, std::nullopt);
  auto end = failure_;
  finish(lock, State::delivered);
  answer_end(*reader, end);
}

shell::Json ResponsePipe::take_chunk() {
  auto n = std::min(read_limit, body_.size());
  // Copies at most read_limit bytes into a byte array and drops them from the buffer.
  shell::Json chunk(std::vector<std::uint8_t>(body_.begin(), body_.begin() + static_cast<std::ptrdiff_t>(n)));
  body_.erase(0, n);
  return chunk;
}

void ResponsePipe::finish(Lock& lock, State state) {
  // True only on the first move into delivered or cancelled, which makes on_end run once.
  bool first = state_ != State::delivered && state_ != State::cancelled;
  state_ = state;
  std::function<void()> on_end;
  if (first) on_end = on_end_;
  lock.unlock();
  // The ids go before the page hears the end, so a later call finds none.
  if (on_end) on_end();
}

}  // namespace http_plugin
