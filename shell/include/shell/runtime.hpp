#pragma once
// A multi-threaded async runtime: an io_context run by a pool of threads, on
// which C++20 coroutines run as tasks.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <cstddef>
#include <functional>
#include <memory>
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

class Runtime {
 public:
  // Zero threads means one per processor.
  explicit Runtime(std::size_t threads = 0);
  // Shuts the runtime down. On one of its own threads, which cannot join
  // itself, the io_context and the threads are handed to a thread outside
  // the runtime, which stops, joins and frees them.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Valid until shutdown().
  boost::asio::any_io_executor executor() { return context_->get_executor(); }
  boost::asio::io_context& context() { return *context_; }
  std::size_t thread_count() const { return thread_ids_.size(); }

  // True on one of the runtime's threads.
  bool running_in_this_thread() const;

  // Stops the runtime and joins its threads. Tasks that have not finished
  // stay suspended until shutdown(). Fails on one of the runtime's own threads.
  base::Status join();
  // join(), then destroys the unfinished tasks on the calling thread. The
  // executor is unusable afterwards.
  base::Status shutdown();

 private:
  std::unique_ptr<boost::asio::io_context> context_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
  std::vector<std::thread> threads_;
  std::vector<std::thread::id> thread_ids_;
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
