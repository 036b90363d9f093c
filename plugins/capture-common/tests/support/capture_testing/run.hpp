#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <type_traits>

#include "shell/runtime.hpp"

namespace capture_testing {

// Runs `task` on `runtime` and waits for its value, failing after a generous time.
template <class T>
T run_on(shell::Runtime& runtime, shell::Task<T> task) {
  auto future = boost::asio::co_spawn(runtime.executor(), std::move(task), boost::asio::use_future);
  if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
    throw std::runtime_error("task did not finish");
  if constexpr (std::is_void_v<T>) future.get();
  else return future.get();
}

// Polls `condition` on the test thread for a generous time; for states that
// announce no event (a slot emptied by another task).
template <class F>
bool eventually(F condition, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::yield();
  }
  return condition();
}

}  // namespace capture_testing
