#pragma once
// One command call from the page: its name, arguments, where it came from and
// the responder that answers it exactly once.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "shell/app_handle.hpp"
#include "shell/authority.hpp"
#include "shell/channel.hpp"
#include "shell/json_read.hpp"

namespace shell {

using Answer = base::Result<Json>;  // a JSON value, or the error text the page receives

// One complete JSON value as text that a handler wrote itself, for an answer
// whose Json value would take many times the memory of its text. Whatever
// `hold` keeps (e.g. a share of a budget) is let go with the text.
class JsonText {
 public:
  explicit JsonText(std::string text, std::shared_ptr<const void> hold = nullptr)
      : text_(std::move(text)), hold_(std::move(hold)) {}
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::shared_ptr<const void> hold_;
};
using TextAnswer = base::Result<JsonText>;  // a JSON text, or the error text the page receives

// What the page receives for a call whose every holder let it go unanswered.
inline constexpr std::string_view unanswered_call = "the command ended without an answer";

// Where the one answer of a call goes: a function of the answer as a Json
// value, or of the answer as JSON text (the window and the page bridge, which
// hand the page text). Each receives every answer in its own form, made on
// the answering thread: a value is written as text, a handler's text parsed.
class AnswerSink {
 public:
  AnswerSink() = default;
  template <class F>
    requires(std::is_invocable_v<F&, Answer> && !std::is_same_v<F, AnswerSink>)
  AnswerSink(F to_value) : to_value_(std::move(to_value)) {}
  template <class F>
    requires(std::is_invocable_v<F&, TextAnswer> && !std::is_invocable_v<F&, Answer>)
  AnswerSink(F to_text) : to_text_(std::move(to_text)) {}

  explicit operator bool() const { return to_value_ || to_text_; }
  void operator()(Answer answer) const;
  void operator()(JsonText text) const;

 private:
  std::function<void(Answer)> to_value_;
  std::function<void(TextAnswer)> to_text_;
};

class Responder {
 public:
  using Sink = AnswerSink;

  Responder() = default;
  explicit Responder(Sink sink) : slot_(std::make_shared<Slot>(std::move(sink))) {}

  // Only the first answer reaches the page; the others are dropped. When the
  // last copy goes unanswered, the call is rejected with `unanswered_call`.
  void respond(Answer answer) const {
    if (slot_ && !slot_->done.exchange(true)) slot_->sink(std::move(answer));
  }
  void respond(JsonText text) const {
    if (slot_ && !slot_->done.exchange(true)) slot_->sink(std::move(text));
  }
  void resolve(Json value) const { respond(std::move(value)); }
  void reject(std::string text) const { respond(base::fail(std::move(text))); }
  bool answered() const { return slot_ && slot_->done.load(); }

 private:
  struct Slot {
    explicit Slot(Sink s) : sink(std::move(s)) {}
    ~Slot() {
      if (sink && !done.exchange(true)) sink(base::fail(std::string(unanswered_call)));
    }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    Sink sink;
    std::atomic<bool> done{false};
  };
  std::shared_ptr<Slot> slot_;
};

class Invocation {
 public:
  Invocation(std::string name, Json args, CallOrigin origin, AppHandle app, std::shared_ptr<ChannelHost> channels,
             Responder responder, CommandScopes scopes = {});
  // Arguments the caller holds too, so that it can let large ones go away
  // from the thread the handler ran on.
  Invocation(std::string name, std::shared_ptr<const Json> args, CallOrigin origin, AppHandle app,
             std::shared_ptr<ChannelHost> channels, Responder responder, CommandScopes scopes = {});

  // The whole name as sent, e.g. "plugin:sse|start_sse".
  const std::string& name() const { return name_; }
  // The part after "|" for a plug-in command, else the whole name.
  std::string_view command() const;
  const Json& args() const { return *args_; }
  const CallOrigin& origin() const { return origin_; }
  const AppHandle& app() const { return app_; }
  // The scopes of the grant entries that admitted this call; empty when they carry none.
  const CommandScopes& scopes() const { return scopes_; }
  const Responder& responder() const { return responder_; }
  // The page document the call came from: the host of its channels. Null
  // when the caller has no page.
  const std::shared_ptr<ChannelHost>& document() const { return channels_; }

  void respond(Answer answer) const { responder_.respond(std::move(answer)); }

  // Reads argument `key` as T. std::optional<U> is absent when the key is
  // missing or null. Failures read
  // "invalid args `KEY` for command `NAME`: REASON".
  template <class T>
  base::Result<T> arg(std::string_view key) const {
    const Json* value = find(key);
    if (value) return read_arg<T>(key, *value);
    if constexpr (is_optional<T>::value) return T{};
    else return base::fail(missing_error(key));
  }

  // Reads the whole arguments object as the declared record T, field by field
  // in the order T declares them, each as arg() reads it and with its texts;
  // the first failure is the answer. Keys T does not declare are ignored.
  template <DeclaredRecord T>
  base::Result<T> read_args() const {
    return read_declared<T>(ArgSource{*this});
  }

 private:
  // The arguments object as read_declared sees it.
  struct ArgSource {
    const Invocation& call;
    const Json* find(std::string_view key) const { return call.find(key); }
    template <class T>
    base::Result<T> read(std::string_view key, const Json& value) const {
      return call.read_arg<T>(key, value);
    }
    std::string missing(std::string_view key) const { return call.missing_error(key); }
  };

  template <class T>
  base::Result<T> read_arg(std::string_view key, const Json& value) const {
    if constexpr (is_optional<T>::value) {
      if (value.is_null()) return T{};
      auto inner = read_value<typename T::value_type>(value);
      if (!inner) return base::fail(arg_error(key, std::move(inner).error()));
      return T(std::move(*inner));
    } else {
      auto read = read_value<T>(value);
      if (!read) return base::fail(arg_error(key, std::move(read).error()));
      return read;
    }
  }

  const Json* find(std::string_view key) const;
  std::string arg_error(std::string_view key, const std::string& reason) const;
  std::string missing_error(std::string_view key) const;
  base::Result<Channel> read_channel(const Json& value) const;

  template <class T>
  base::Result<T> read_value(const Json& value) const {
    if constexpr (std::is_same_v<T, Channel>) return read_channel(value);
    else return read_json<T>(value);
  }

  std::string name_;
  std::shared_ptr<const Json> args_;  // never null
  CallOrigin origin_;
  AppHandle app_;
  std::shared_ptr<ChannelHost> channels_;
  Responder responder_;
  CommandScopes scopes_;
};

}  // namespace shell
