#include "shell/runtime.hpp"

#include <boost/asio/co_spawn.hpp>
#include <exception>
#include <iostream>

namespace shell {

Runtime::Runtime(std::size_t threads) : work_(boost::asio::make_work_guard(context_)) {
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { context_.run(); });
}

Runtime::~Runtime() {
  work_.reset();
  context_.stop();
  for (auto& t : threads_) {
    // The last reference to the runtime can go with a task that finished on
    // one of its own threads; that thread cannot join itself.
    if (t.get_id() == std::this_thread::get_id()) t.detach();
    else t.join();
  }
}

void spawn(const boost::asio::any_io_executor& executor, Task<> task, std::string what) {
  boost::asio::co_spawn(executor, std::move(task), [what = std::move(what)](std::exception_ptr error) {
    if (!error) return;
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      std::cerr << "task " << what << " failed: " << e.what() << '\n';
    } catch (...) {
      std::cerr << "task " << what << " failed\n";
    }
  });
}

}  // namespace shell
