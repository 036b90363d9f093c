#pragma once
// Command handlers that take their declared argument record:
//   Answer listen(const Invocation&, const ListenArgs&);
//   CommandTable table{{"listen", &with_args<&listen>}};
// with_args<&h> reads the record with Invocation::read_args and hands it to
// h, or answers the first failure; it runs on the dispatch path or as a task
// as h does.

#include <utility>

#include "shell/invocation.hpp"

namespace shell {

template <class Handler>
struct HandlerArgs;
template <class A>
struct HandlerArgs<Answer (*)(const Invocation&, const A&)> {
  using type = A;
  using result = Answer;
};
template <class R, class A>
struct HandlerArgs<Task<R> (*)(const Invocation&, const A&)> {
  using type = A;
  using result = Task<R>;
};
// A handler that keeps (part of) its record takes it by value.
template <class A>
struct HandlerArgs<Answer (*)(const Invocation&, A)> : HandlerArgs<Answer (*)(const Invocation&, const A&)> {};
template <class R, class A>
struct HandlerArgs<Task<R> (*)(const Invocation&, A)> : HandlerArgs<Task<R> (*)(const Invocation&, const A&)> {};

namespace detail {
template <auto handler>
typename HandlerArgs<decltype(handler)>::result task_with_args(const Invocation& call) {
  auto args = call.read_args<typename HandlerArgs<decltype(handler)>::type>();
  if (!args) co_return base::fail(std::move(args).error());
  co_return co_await handler(call, std::move(*args));
}
}  // namespace detail

template <auto handler>
typename HandlerArgs<decltype(handler)>::result with_args(const Invocation& call) {
  using Handler = HandlerArgs<decltype(handler)>;
  if constexpr (std::is_same_v<typename Handler::result, Answer>) {
    auto args = call.read_args<typename Handler::type>();
    if (!args) return base::fail(std::move(args).error());
    return handler(call, std::move(*args));
  } else {
    return detail::task_with_args<handler>(call);
  }
}

}  // namespace shell
