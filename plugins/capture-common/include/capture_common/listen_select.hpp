#pragma once
// Waiting on two async channels at once, each wait trying them in a random
// order, without ever losing an item.
//
// A receive started for one wait is never cancelled: when the other channel
// wins, the late item is kept and handed out by a later wait. At most one item
// per channel is held here, so a full channel still holds back its sender.

#include <algorithm>
#include <array>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <utility>
#include <variant>

#include "capture_common/channels.hpp"
#include "shell/runtime.hpp"

namespace capture_common {

// Which channel yielded and what: an item, or nothing when that channel is
// closed or absent (reported once; the channel is not waited on again).
template <class A, class B>
using SelectResult = std::variant<std::optional<A>, std::optional<B>>;

template <class ChannelA, class ChannelB, class A, class B>
class ListenSelect {
 public:
  // Either channel may be null (absent). The select waits on `executor`.
  ListenSelect(const boost::asio::any_io_executor& executor, std::shared_ptr<ChannelA> a, std::shared_ptr<ChannelB> b,
               std::uint64_t seed = std::random_device{}())
      : a_(std::move(a)), b_(std::move(b)), shared_(std::make_shared<Shared>(executor)), random_(seed) {
    if (!a_) shared_->slots[0].state = SlotState::closed;
    if (!b_) shared_->slots[1].state = SlotState::closed;
  }
  ListenSelect(const ListenSelect&) = delete;
  ListenSelect& operator=(const ListenSelect&) = delete;

  // The next item of either channel. Once both channels have ended it never completes.
  shell::Task<SelectResult<A, B>> next() {
    const std::size_t first = std::bernoulli_distribution(0.5)(random_) ? 1 : 0;
    for (std::size_t pass = 0;; ++pass) {
      if (auto ready = take_ready(first)) co_return std::move(*ready);
      if (pass == 0) {
        try_receive(first);
        if (auto ready = take_ready(first)) co_return std::move(*ready);
        try_receive(1 - first);
        if (auto ready = take_ready(first)) co_return std::move(*ready);
        start_receive(first);
        start_receive(1 - first);
      }
      co_await wait_for_event();
    }
  }

 private:
  enum class SlotState { idle, receiving, holding, closed, ended };
  struct Slot {
    SlotState state = SlotState::idle;
    std::optional<A> a;
    std::optional<B> b;
  };
  struct Shared {
    explicit Shared(const boost::asio::any_io_executor& executor) : wake(executor, 1) {}
    std::mutex lock;
    std::array<Slot, 2> slots;
    // Holds at most one pending wake-up for the waiting select.
    boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> wake;

    void deliver(std::size_t index, auto&& store) {
      {
        std::lock_guard guard(lock);
        store(slots[index]);
      }
      wake.try_send(boost::system::error_code{});
    }
  };

  template <std::size_t I>
  static void store_item(Slot& slot, auto&& value) {
    if constexpr (I == 0) slot.a.emplace(std::forward<decltype(value)>(value));
    else slot.b.emplace(std::forward<decltype(value)>(value));
    slot.state = SlotState::holding;
  }

  // A held item or a closed report, from `first` then the other slot.
  std::optional<SelectResult<A, B>> take_ready(std::size_t first) {
    std::lock_guard guard(shared_->lock);
    for (std::size_t index : {first, 1 - first}) {
      Slot& slot = shared_->slots[index];
      if (slot.state == SlotState::holding) {
        slot.state = SlotState::idle;
        if (index == 0) return SelectResult<A, B>(std::in_place_index<0>, std::exchange(slot.a, std::nullopt));
        return SelectResult<A, B>(std::in_place_index<1>, std::exchange(slot.b, std::nullopt));
      }
      if (slot.state == SlotState::closed) {
        slot.state = SlotState::ended;
        if (index == 0) return SelectResult<A, B>(std::in_place_index<0>, std::nullopt);
        return SelectResult<A, B>(std::in_place_index<1>, std::nullopt);
      }
    }
    return std::nullopt;
  }

  template <class Channel>
  static bool channel_gone(Channel& channel) {
    return !channel.is_open() && !channel.ready();
  }

  void try_receive(std::size_t index) {
    if (index == 0) try_receive_on<0>(a_);
    else try_receive_on<1>(b_);
  }

  template <std::size_t I, class Channel>
  void try_receive_on(const std::shared_ptr<Channel>& channel) {
    std::lock_guard guard(shared_->lock);
    Slot& slot = shared_->slots[I];
    if (slot.state != SlotState::idle) return;
    channel->try_receive([&](boost::system::error_code ec, auto value) {
      if (ec) slot.state = SlotState::closed;
      else store_item<I>(slot, std::move(value));
    });
    if (slot.state == SlotState::idle && channel_gone(*channel)) slot.state = SlotState::closed;
  }

  void start_receive(std::size_t index) {
    if (index == 0) start_receive_on<0>(a_);
    else start_receive_on<1>(b_);
  }

  template <std::size_t I, class Channel>
  void start_receive_on(const std::shared_ptr<Channel>& channel) {
    {
      std::lock_guard guard(shared_->lock);
      if (shared_->slots[I].state != SlotState::idle) return;
      shared_->slots[I].state = SlotState::receiving;
    }
    channel->async_receive([shared = shared_](boost::system::error_code ec, auto value) {
      shared->deliver(I, [&](Slot& slot) {
        if (ec) slot.state = SlotState::closed;
        else store_item<I>(slot, std::move(value));
      });
    });
  }

  shell::Task<> wait_for_event() {
    // A wake-up left over from an item already taken only costs one more look.
    auto [ec] = co_await shared_->wake.async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
    (void)ec;
  }

  std::shared_ptr<ChannelA> a_;
  std::shared_ptr<ChannelB> b_;
  std::shared_ptr<Shared> shared_;
  std::mt19937_64 random_;
};

// Deduces the item types from two AsyncChannel types.
template <class T>
struct channel_item;
template <class Executor, class Traits, class T>
struct channel_item<boost::asio::experimental::basic_concurrent_channel<Executor, Traits, void(boost::system::error_code, T)>> {
  using type = T;
};

template <class ChannelA, class ChannelB>
using ListenSelectFor = ListenSelect<ChannelA, ChannelB, typename channel_item<ChannelA>::type,
                                     typename channel_item<ChannelB>::type>;

}  // namespace capture_common
