/*
 * Runs every transfer on one thread around a libcurl multi handle. The page's calls never touch
 * the multi handle or active_. start(), resume() and remove() post jobs under the lock and wake
 * the poll. The thread runs the queued jobs, drives libcurl, collects finished handles and waits
 * again. stop() sets the flag, wakes the thread and joins it; the thread runs the jobs already
 * queued, then cancels whatever is still active.
 */
#include "desktop/transfer_engine.hpp"

#include <pthread.h>

#include <limits>

namespace http_plugin {

namespace {
// With nothing active, the wait ends only when post() or stop() wakes the poll.
constexpr int idle_wait_ms = std::numeric_limits<int>::max();
constexpr int busy_wait_ms = 1000;
}  // namespace

// multi_, the lock and the queue are declared before thread_, so they exist by the time the thread
// starts.
TransferEngine::TransferEngine() : multi_(curl_multi_init()) {
  thread_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "http transfers");
    run();
  });
}

TransferEngine::~TransferEngine() {
  stop();
  curl_multi_cleanup(multi_);
}

bool TransferEngine::post(std::function<void()> job) {
  {
    std::lock_guard lock(lock_);
    if (stopping_) return false;
    jobs_.push_back(std::move(job));
  }
  // The wake ends a curl_multi_poll in progress, or makes the next one return at once, so the job
  // runs without waiting out the timeout.
  curl_multi_wakeup(multi_);
  return true;
}

bool TransferEngine::start(std::shared_ptr<Transfer> transfer) {
  return post([this, transfer = std::move(transfer)] {
    // Cancelled before its turn (its page went meanwhile): it stays off the wire.
    if (transfer->response().cancelled()) return;
    if (transfer->configure()) add(transfer);
  });
}

void TransferEngine::resume(std::shared_ptr<Transfer> transfer) {
  post([this, transfer = std::move(transfer)] {
    // Checked on the thread: a transfer that finished or was removed meanwhile is no longer in
    // active_ and is left alone.
    if (active_.contains(transfer->handle())) transfer->resume();
  });
}

void TransferEngine::remove(std::shared_ptr<Transfer> transfer) {
  post([this, transfer = std::move(transfer)] {
    // Removing only what was found keeps a handle that already finished from being removed twice;
    // erasing drops the engine's reference.
    if (active_.erase(transfer->handle())) curl_multi_remove_handle(multi_, transfer->handle());
  });
}

void TransferEngine::stop() {
  {
    std::lock_guard lock(lock_);
    stopping_ = true;
  }
  curl_multi_wakeup(multi_);
  // After the first call the thread is no longer joinable, so a second call, such as the one from
  // the destructor, only sets the flag again.
  if (thread_.joinable()) thread_.join();
}

void TransferEngine::add(const std::shared_ptr<Transfer>& transfer) {
  if (auto code = curl_multi_add_handle(multi_, transfer->handle()); code != CURLM_OK)
    return transfer->fail(curl_multi_strerror(code));
  active_.emplace(transfer->handle(), transfer);
}

void TransferEngine::handle_done() {
  std::vector<std::pair<CURL*, CURLcode>> done;
  int left = 0;
  // All messages are read before any handle is removed or added again.
  while (CURLMsg* message = curl_multi_info_read(multi_, &left))
    if (message->msg == CURLMSG_DONE) done.emplace_back(message->easy_handle, message->data.result);
  for (auto [handle, code] : done) {
    auto found = active_.find(handle);
    if (found == active_.end()) continue;
    auto transfer = found->second;
    // Removed before on_done(), because curl_multi_add_handle refuses a handle that is still
    // added, and a redirect hop is added anew.
    curl_multi_remove_handle(multi_, handle);
    active_.erase(found);
    if (transfer->on_done(code)) add(transfer);
  }
}

void TransferEngine::run() {
  for (;;) {
    std::vector<std::function<void()>> jobs;
    bool stopping = false;
    {
      std::lock_guard lock(lock_);
      jobs.swap(jobs_);
      stopping = stopping_;
    }
    // Jobs run outside the lock, so a job may post further jobs without blocking.
    for (auto& job : jobs) job();
    // Jobs queued before stop() still run; a start() among them may put a transfer on the wire
    // that the loop below then cancels.
    if (stopping) break;
    int running = 0;
    curl_multi_perform(multi_, &running);
    handle_done();
    // Idle, the thread sleeps until post() or stop() wakes it. With transfers
    // on the wire libcurl's own timers cut the wait short; the bound stays,
    // since libcurl may have work without a timer set.
    curl_multi_poll(multi_, nullptr, 0, active_.empty() ? idle_wait_ms : busy_wait_ms, nullptr);
  }
  // Each transfer still on the wire is taken off and its pipe cancelled, so the page calls waiting
  // on it are answered.
  for (auto& [handle, transfer] : active_) {
    curl_multi_remove_handle(multi_, handle);
    transfer->response().cancel();
  }
  active_.clear();
}

}  // namespace http_plugin
