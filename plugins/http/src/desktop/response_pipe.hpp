#pragma once
// A response on its way from the engine's thread to the page: the head, the
// body bytes and the end, each handed to the page call that waits for it.
// One lock guards it all; callers are answered outside the lock.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/head_parser.hpp"
#include "shell/invocation.hpp"

namespace http_plugin {

class ResponsePipe {
 public:
  enum class State {
    awaiting_head,  // the head has not arrived
    body,           // the head is answered; body bytes arrive
    ended,          // off the wire; bytes may still wait to be read
    delivered,      // the page has had the last answer
    cancelled,      // the page cancelled it, or the exit did
  };
  // What became of bytes handed to push().
  enum class Push { taken, full, closed };

  // Body bytes held before the transfer pauses until the page reads them.
  static constexpr std::size_t buffer_limit = 1 << 20;
  // The most bytes one read hands over.
  static constexpr std::size_t read_limit = 256 * 1024;

  // ---- the page's side, any thread ----
  // `on_end` runs once, before the page hears the last answer.
  void on_end(std::function<void()> on_end);
  // Answers `responder` with the head, under `response_id`, or the failure.
  void await_head(shell::Responder responder, std::uint32_t response_id);
  // Answers with the next body bytes, an empty array at the end, or the
  // failure; true when the transfer was paused and should now go on.
  bool read(shell::Responder responder);
  // Answers whatever waits with "request cancelled"; false when the page
  // has had the last answer already.
  bool cancel();
  bool cancelled() const;

  // ---- the engine's side ----
  void deliver_head(const ResponseHead& head, bool redirected);
  // `full`: nothing was taken and the transfer pauses; `closed`: cancelled.
  Push push(std::string_view bytes);
  // The transfer is off the wire, with the failure if it failed.
  void end(std::optional<std::string> failure);

 private:
  using Lock = std::unique_lock<std::mutex>;
  // Takes up to read_limit bytes off the front of the body.
  shell::Json take_chunk();
  // Moves to `state` (delivered or cancelled), unlocks and runs `on_end`
  // the first time.
  void finish(Lock& lock, State state);

  mutable std::mutex lock_;
  State state_ = State::awaiting_head;
  std::uint32_t response_id_ = 0;
  std::optional<shell::Responder> head_waiter_;
  std::optional<shell::Responder> reader_;
  std::string body_;
  bool paused_ = false;
  std::optional<std::string> failure_;
  std::function<void()> on_end_;
};

}  // namespace http_plugin
