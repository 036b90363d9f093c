/*
 * Implements the sse plug-in's four commands as coroutines: each reads its named arguments, fails
 * with the argument error on the first bad one, looks up the registered SseState and awaits the
 * matching desktop function, answering JSON null on success. Channel ids from the page are paired
 * with the calling document, so ids from different pages never collide.
 */
#include "commands.hpp"

#include "desktop.hpp"

namespace sse {

namespace {

// Returns null when the app has no SseState, which each command turns into the state_missing
// failure.
std::shared_ptr<SseState> plugin_state(const shell::Invocation& invocation) {
  return invocation.app().state<SseState>();
}

constexpr const char* state_missing = "sse state is not registered";

}  // namespace

shell::Task<shell::Answer> register_listener_command(const shell::Invocation& invocation) {
  auto event = invocation.arg<std::string>("event");
  if (!event) co_return base::fail(std::move(event).error());
  auto handler = invocation.arg<shell::Channel>("handler");
  if (!handler) co_return base::fail(std::move(handler).error());
  auto state = plugin_state(invocation);
  if (!state) co_return base::fail(state_missing);
  // The handler channel moves into the state; register_listener keeps nothing if its document has
  // already gone.
  co_await register_listener(*state, *event, std::move(*handler));
  co_return shell::Json(nullptr);
}

shell::Task<shell::Answer> remove_listener_command(const shell::Invocation& invocation) {
  auto channel_id = invocation.arg<std::uint32_t>("channelId");
  if (!channel_id) co_return base::fail(std::move(channel_id).error());
  auto state = plugin_state(invocation);
  if (!state) co_return base::fail(state_missing);
  // Named, not a temporary of the co_await expression: g++ 12 destroys such a temporary twice.
  PageChannelId channel{invocation.document(), *channel_id};
  co_await remove_listener(state->listeners, std::move(channel));
  co_return shell::Json(nullptr);
}

shell::Task<shell::Answer> start_sse_command(const shell::Invocation& invocation) {
  auto config = invocation.arg<SseConfig>("config");
  if (!config) co_return base::fail(std::move(config).error());
  auto channel_id = invocation.arg<std::uint32_t>("channelId");
  if (!channel_id) co_return base::fail(std::move(channel_id).error());
  auto state = plugin_state(invocation);
  if (!state) co_return base::fail(state_missing);
  auto started = co_await start_sse(*state, std::move(*config), invocation.document(), *channel_id);
  // Only start_sse has a failure of its own, such as a request that cannot be built, and its error
  // is answered as display text.
  if (!started) co_return base::fail(started.error().display());
  co_return shell::Json(nullptr);
}

shell::Task<shell::Answer> stop_sse_command(const shell::Invocation& invocation) {
  auto channel_id = invocation.arg<std::uint32_t>("channelId");
  if (!channel_id) co_return base::fail(std::move(channel_id).error());
  auto state = plugin_state(invocation);
  if (!state) co_return base::fail(state_missing);
  PageChannelId channel{invocation.document(), *channel_id};
  co_await stop_sse(*state, std::move(channel));
  co_return shell::Json(nullptr);
}

}  // namespace sse
