#include "shell/runtime.hpp"

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <iostream>
#include <mutex>
#include <system_error>

namespace shell {

namespace detail {

namespace {

// One thread that runs teardown jobs handed over by runtime threads.
class OutsideThread {
 public:
  OutsideThread() : thread_([this] { loop(); }) {}
  ~OutsideThread() {
    {
      std::lock_guard lock(lock_);
      ending_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }

  void post(std::function<void()> job) {
    {
      std::lock_guard lock(lock_);
      jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
  }

 private:
  void loop() {
    std::unique_lock lock(lock_);
    for (;;) {
      wake_.wait(lock, [this] { return ending_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool ending_ = false;
  std::thread thread_;  // last, so that it starts after the fields it reads
};

OutsideThread& outside_thread() {
  static OutsideThread thread;
  return thread;
}

}  // namespace

void run_outside_runtimes(std::function<void()> job) { outside_thread().post(std::move(job)); }

}  // namespace detail

namespace {

// The io_context that this thread runs for its runtime, if any.
thread_local const boost::asio::io_context* running_context = nullptr;

}  // namespace

Runtime::Runtime(std::size_t threads, Start when)
    : context_(std::make_unique<detail::RuntimeContext>()),
      work_(boost::asio::make_work_guard(*context_)),
      size_(threads == 0 ? std::max(1u, std::thread::hardware_concurrency()) : threads) {
  // Made before any runtime thread exists, so that it outlives them at exit.
  detail::outside_thread();
  if (when == Start::now) {
    if (auto started = start(); !started)
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), started.error());
  }
}

Runtime::~Runtime() {
  if (!context_) return;
  if (!running_in_this_thread()) {
    (void)shutdown();
    return;
  }
  // This thread is inside a handler of the io_context and goes back to its run
  // loop after this destructor; the io_context must outlive that.
  work_.reset();
  context_->stop();
  struct Remains {
    std::unique_ptr<detail::RuntimeContext> context;
    std::vector<std::thread> threads;
  };
  auto remains = std::make_shared<Remains>();
  remains->context = std::move(context_);
  {
    std::lock_guard lock(threads_lock_);
    joined_ = true;
    remains->threads = std::move(threads_);
  }
  detail::run_outside_runtimes([remains] {
    for (auto& t : remains->threads) t.join();
    remains->context.reset();
  });
}

base::Status Runtime::start() {
  if (started()) return {};
  std::lock_guard lock(threads_lock_);
  if (started_.load(std::memory_order_relaxed)) return {};
  if (joined_ || !context_) return base::fail("the runtime has been joined");
  threads_.reserve(size_);
  try {
    // The threads reach the io_context only, never the Runtime, which may be
    // gone before they end (see the destructor).
    while (threads_.size() < size_)
      threads_.emplace_back([context = context_.get()] {
        running_context = context;
        context->run();
      });
  } catch (const std::system_error& e) {
    // Fewer threads than asked still run the work.
    if (threads_.empty()) return base::fail(std::string("cannot start the runtime's threads: ") + e.what());
  }
  started_.store(true, std::memory_order_release);
  return {};
}

std::size_t Runtime::thread_count() const {
  std::lock_guard lock(threads_lock_);
  return threads_.size();
}

bool Runtime::running_in_this_thread() const { return context_ && running_context == context_.get(); }

base::Status Runtime::join() {
  if (running_in_this_thread()) return base::fail("a runtime cannot be joined from one of its own threads");
  if (!context_) return {};
  std::vector<std::thread> threads;
  {
    // From here on start() makes no thread.
    std::lock_guard lock(threads_lock_);
    joined_ = true;
    threads = std::move(threads_);
    threads_.clear();
  }
  work_.reset();
  context_->stop();
  for (auto& t : threads) t.join();
  return {};
}

base::Status Runtime::shutdown() {
  if (auto joined = join(); !joined) return joined;
  // Destroying the io_context destroys the suspended tasks it still holds,
  // and the work queued on a runtime that never started.
  context_.reset();
  return {};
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
