// A web view's calls on their way in (PageCalls), with a long call in parts.
// The input's call text is sent whole, then cut at points the input chooses
// into parts held for its document and a last part sent with their count, as
// the bridge world sends a long call. Properties:
// - the call in parts is answered as the call sent whole: with the same
//   refusal, or the handler receives the same command and arguments and the
//   same answer comes back;
// - a last part whose count is not that of the parts held for its document,
//   or whose parts were held for another document (one still there, or one
//   that has gone before a new document sent the last part), is refused as
//   incomplete and reaches no handler; with a count of none, the last part
//   alone is the call;
// - parts another document left held before the call's first part do not
//   change the call;
// - parts are claimed once: the same last part sent again with its count is
//   refused as incomplete;
// - every call is answered exactly once.
// The cuts fall anywhere, inside a character too: parts join as bytes.
//
// Input: a byte of choices (bit 0: from a trusted frame; bits 1-2: the count
// sent is right, one more, one less, or the parts are held for another
// document; bit 3: another document's parts are held first; bit 4: the parts'
// document goes and a new one sends the last part), a byte whose value modulo
// 9 is the number of parts before the last, a byte per part with its length
// in bytes, then the call's text (what the parts leave is the last part).
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_check.hpp"
#include "fuzz_input.hpp"
#include "shell/app.hpp"
#include "shell/json.hpp"
#include "shell/loop_queue.hpp"
#include "shell/page_calls.hpp"

namespace {

using shell::Json;

constexpr std::string_view incomplete = "the call arrived in parts and some were lost: it is not read";

// Refuses the command "secret", so that admission refuses some calls.
class RefuseSecret final : public shell::Authority {
 public:
  bool allows(std::string_view, std::string_view command, const shell::CallOrigin&) const override {
    return command != "secret";
  }
};

class Document final : public shell::ChannelHost {
 public:
  base::Status deliver(std::uint32_t, std::string) override { return {}; }
};

// The application with one plug-in, "rec", whose handler notes each call it
// receives and answers with it (it leaves "unhandled" unhandled), and the
// loop, which the fuzzing thread runs while it waits for an answer.
class Session {
 public:
  Session() {
    shell::Builder builder;
    builder.plugin({"rec",
                    [this](shell::Invocation call) {
                      if (call.command() == "unhandled") return false;
                      Json received = {{"command", std::string(call.command())}, {"args", call.args()}};
                      {
                        std::lock_guard guard(lock_);
                        received_.push_back(received);
                      }
                      call.respond(std::move(received));
                      return true;
                    },
                    nullptr});
    auto built = std::move(builder).build(std::make_shared<RefuseSecret>(), 1);
    if (!built) std::abort();
    app_ = std::move(*built);
  }

  // What one call gave: its answer (a refusal as {"err": TEXT}) and the
  // calls the handler received meanwhile.
  struct Outcome {
    Json answer;
    std::vector<Json> received;
    bool operator==(const Outcome&) const = default;
    std::string shown() const {
      std::string text = fuzz::printable(shell::dump_compact(answer)) + " after";
      for (const auto& call : received) text += " " + fuzz::printable(shell::dump_compact(call));
      if (received.empty()) text += " no call";
      return text;
    }
  };

  std::unique_ptr<shell::PageCalls> page_calls() { return std::make_unique<shell::PageCalls>(*app_, loop_); }

  // Sends `text` (the last part, when `parts_before` is not zero) and runs
  // the loop until it is answered.
  Outcome send(shell::PageCalls& calls, std::string text, std::size_t parts_before, bool trusted,
               const std::shared_ptr<Document>& document) {
    const std::size_t before = received_count();
    const std::size_t id = next_id_++;
    auto owned = std::make_shared<const std::string>(std::move(text));
    calls.send({owned, *owned}, parts_before, {trusted, {"main", "main", "quillora://localhost/"}}, document,
               [this, id](shell::Answer answer) {
                 {
                   std::lock_guard guard(lock_);
                   answers_[id].push_back(answer ? *answer : Json{{"err", answer.error()}});
                 }
                 signal_.notify_all();
               });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::unique_lock guard(lock_);
    while (!answers_.contains(id)) {
      const bool event = signal_.wait_until(guard, deadline, [&] { return woken_ || answers_.contains(id); });
      FUZZ_CHECK(event, "no answer to " + fuzz::printable(*owned));
      if (!std::exchange(woken_, false)) continue;
      guard.unlock();
      loop_->run();
      guard.lock();
    }
    return {answers_[id].front(), {received_.begin() + static_cast<std::ptrdiff_t>(before), received_.end()}};
  }

  // Every call so far was answered exactly once; forgets them.
  template <class Shown>
  void check_answered_once(const Shown& shown) {
    std::lock_guard guard(lock_);
    for (const auto& [id, answers] : answers_)
      FUZZ_CHECK(answers.size() == 1,
                 "call " + std::to_string(id) + " answered " + std::to_string(answers.size()) + " times: " + shown());
    answers_.clear();
    received_.clear();
  }

 private:
  std::size_t received_count() {
    std::lock_guard guard(lock_);
    return received_.size();
  }

  std::mutex lock_;
  std::condition_variable signal_;
  bool woken_ = false;
  std::map<std::size_t, std::vector<Json>> answers_;
  std::vector<Json> received_;
  std::size_t next_id_ = 0;
  std::shared_ptr<shell::LoopQueue> loop_ = std::make_shared<shell::LoopQueue>([this] {
    {
      std::lock_guard guard(lock_);
      woken_ = true;
    }
    signal_.notify_all();
  });
  std::unique_ptr<shell::App> app_;
};

Session& session() {
  static Session session;
  return session;
}

void hold(shell::PageCalls& calls, std::string_view text, const std::shared_ptr<Document>& document) {
  auto owned = std::make_shared<const std::string>(text);
  calls.hold_part({owned, *owned}, document);
}

enum class Count { right, one_more, one_less, other_document };

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& s = session();
  fuzz::Input input(data, size);
  const auto choices = input.byte();
  const bool trusted = choices & 1;
  const auto count = static_cast<Count>((choices >> 1) & 3);
  const bool stray_parts = choices & 8;
  const bool replaced = choices & 16;
  const std::size_t parts = input.byte() % 9;
  std::vector<std::size_t> lengths;
  for (std::size_t i = 0; i < parts; ++i) lengths.push_back(input.byte());
  const std::string text(input.rest());
  std::vector<std::string_view> cut;
  std::string_view rest = text;
  for (auto length : lengths) {
    cut.push_back(rest.substr(0, length));
    rest.remove_prefix(cut.back().size());
  }
  const std::string last(rest);
  const auto shown = [&] { return fuzz::printable(std::string_view(reinterpret_cast<const char*>(data), size)); };

  const auto page = std::make_shared<Document>();
  const auto other = std::make_shared<Document>();
  auto calls = s.page_calls();
  const auto whole = s.send(*calls, text, 0, trusted, page);

  if (stray_parts) {
    hold(*calls, "{\"cmd\":", other);
    hold(*calls, "\"plugin:rec|stray\"}", other);
  }
  auto parts_of = count == Count::other_document ? other : page;
  auto sender = page;
  if (replaced) parts_of = std::make_shared<Document>();
  for (auto part : cut) hold(*calls, part, parts_of);
  if (replaced) {
    // The new document may well take the address of the one that went.
    parts_of.reset();
    sender = std::make_shared<Document>();
  }
  std::size_t sent_count = parts;
  if (count == Count::one_more) ++sent_count;
  if (count == Count::one_less && sent_count > 0) --sent_count;
  const auto in_parts = s.send(*calls, last, sent_count, trusted, sender);

  const Session::Outcome refused{{{"err", std::string(incomplete)}}, {}};
  const bool parts_elsewhere = parts > 0 && (count == Count::other_document || replaced);
  Session::Outcome expected = whole;
  if (sent_count != parts || parts_elsewhere)
    expected = sent_count == 0 ? s.send(*calls, last, 0, trusted, sender) : refused;
  FUZZ_CHECK(in_parts == expected, shown() + "\nin parts: " + in_parts.shown() + "\nexpected: " + expected.shown());

  if (sent_count > 0) {
    const auto again = s.send(*calls, last, sent_count, trusted, sender);
    FUZZ_CHECK(again == refused, shown() + "\nsent again: " + again.shown());
  }
  s.check_answered_once(shown);
  return 0;
}
