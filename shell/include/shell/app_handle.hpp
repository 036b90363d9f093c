#pragma once
// The application as plug-ins see it: managed state by type and the shared runtime.

#include <atomic>
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

#include "shell/runtime.hpp"

namespace shell {

namespace detail {
struct AppCore {
  explicit AppCore(std::size_t runtime_threads) : runtime(runtime_threads) {}
  // Declared first so that it goes last: a state's clean-up may still need it.
  Runtime runtime;
  std::mutex state_lock;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states;
  std::atomic<bool> shut_down{false};
  // Set when shutdown() begins, before it waits for the runtime's threads.
  std::atomic<bool> shutting_down{false};

  // Joins the runtime's threads, releases the states, then destroys the
  // tasks that have not finished; fails on one of the runtime's threads.
  base::Status shutdown();
};

// Owns an AppCore so that it is never destroyed on one of its runtime's
// threads: there the shutdown and the release go to a thread outside.
std::shared_ptr<AppCore> make_app_core(std::size_t runtime_threads);
}  // namespace detail

class AppHandle {
 public:
  AppHandle() = default;
  explicit AppHandle(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}

  // Registers the one state of type T; a second registration of the same type
  // is refused (returns false) and the first stays.
  template <class T>
  bool manage(std::shared_ptr<T> state) const {
    std::lock_guard lock(core_->state_lock);
    return core_->states.emplace(typeid(T), std::move(state)).second;
  }

  // The registered state of type T, or null when none is.
  template <class T>
  std::shared_ptr<T> state() const {
    std::lock_guard lock(core_->state_lock);
    auto it = core_->states.find(typeid(T));
    return it == core_->states.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

  // The shared async runtime on which command tasks run.
  Runtime& runtime() const { return core_->runtime; }

  // True once the application has begun to shut down: long work on the
  // runtime stops, since the shut-down waits for it.
  bool shutting_down() const { return core_->shutting_down.load(std::memory_order_relaxed); }

 private:
  std::shared_ptr<detail::AppCore> core_;
};

}  // namespace shell
