#pragma once
// A multi-threaded async runtime: an io_context run by a pool of threads, on
// which C++20 coroutines run as tasks.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace shell {

template <class T = void>
using Task = boost::asio::awaitable<T>;

class Runtime {
 public:
  // Zero threads means one per processor.
  explicit Runtime(std::size_t threads = 0);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::any_io_executor executor() { return context_.get_executor(); }
  boost::asio::io_context& context() { return context_; }
  std::size_t thread_count() const { return threads_.size(); }

 private:
  boost::asio::io_context context_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
};

// Starts `task` detached on `executor`. An exception that escapes it is
// written to standard error with `what`, never silently dropped.
void spawn(const boost::asio::any_io_executor& executor, Task<> task, std::string what);

}  // namespace shell
