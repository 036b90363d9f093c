#pragma once
// A multi-threaded async runtime: an io_context run by a pool of threads, on
// which C++20 coroutines run as tasks.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/result.hpp"

namespace shell {

// Two faults of g++ 12 in coroutines, both seen under AddressSanitizer:
// - A temporary made inside the construction of another object in a co_await
//   operand, e.g. `co_await ch.async_send(ec, Command{Start{...}}, token)` or
//   `co_await f(Outer{Inner(1)})`, is destroyed twice. Build such a value in a
//   named variable first and pass it with std::move. A plain temporary
//   argument (`co_await f(T{...})`) or a function's result is destroyed once.
// - A co_await written directly in an if condition crashes; await into a
//   variable first (or use an if with an initialiser).
template <class T = void>
using Task = boost::asio::awaitable<T>;

namespace detail {
// The runtime's io_context. It destroys the handlers still queued while it is
// whole: destroying one may post another into it (a coroutine's frame is
// unwound through its executor, a waiter of an AsyncMutex passes the lock on),
// and those are destroyed in the same pass.
class RuntimeContext : public boost::asio::io_context {
 public:
  ~RuntimeContext() { shutdown(); }
};
}  // namespace detail

class Runtime {
 public:
  // When the threads start: with the runtime, or at the first start(). Until
  // then the executor takes work, which waits in the queue.
  enum class Start : std::uint8_t { now, on_first_use };

  // Zero threads means one per processor. Throws std::system_error when
  // started now and not one thread can be made.
  explicit Runtime(std::size_t threads = 0, Start when = Start::now);
  // Shuts the runtime down. On one of its own threads, which cannot join
  // itself, the io_context and the threads are handed to a thread outside
  // the runtime, which stops, joins and frees them.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Valid until shutdown().
  boost::asio::any_io_executor executor() { return context_->get_executor(); }
  boost::asio::io_context& context() { return *context_; }
  // The threads running now: none before start() or after join().
  std::size_t thread_count() const;

  // Starts the threads once; later calls, from any thread, return at once.
  // Fails when not one thread can be made (a later call tries again), or
  // after join().
  base::Status start();
  bool started() const { return started_.load(std::memory_order_acquire); }

  // True on one of the runtime's threads.
  bool running_in_this_thread() const;

  // Stops the runtime and joins its threads. Tasks that have not finished
  // stay suspended until shutdown(). Fails on one of the runtime's own threads.
  base::Status join();
  // join(), then destroys the unfinished tasks on the calling thread. The
  // executor is unusable afterwards.
  base::Status shutdown();

 private:
  std::unique_ptr<detail::RuntimeContext> context_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
  std::size_t size_;
  std::atomic<bool> started_{false};
  mutable std::mutex threads_lock_;  // guards threads_ and joined_
  std::vector<std::thread> threads_;
  bool joined_ = false;
};

// Starts `task` detached on `executor`. An exception that escapes it is
// written to standard error with `what`, never silently dropped.
void spawn(const boost::asio::any_io_executor& executor, Task<> task, std::string what);

namespace detail {
// Runs `job` on a process-wide thread that belongs to no runtime; used for
// teardown that must not run on a runtime's own thread. Jobs run in order;
// the process waits for them at exit.
void run_outside_runtimes(std::function<void()> job);
}  // namespace detail

}  // namespace shell
