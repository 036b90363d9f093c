#include "platform/log.hpp"

#include <memory>
#include <mutex>

namespace platform::log {
namespace {

std::mutex sink_mutex;
std::shared_ptr<const Sink> current_sink;

}  // namespace

void set_sink(Sink sink) {
  auto next = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
  std::lock_guard lock(sink_mutex);
  current_sink = std::move(next);
}

void emit(Level level, std::string_view target, std::string_view message) {
  std::shared_ptr<const Sink> sink;
  {
    std::lock_guard lock(sink_mutex);
    sink = current_sink;
  }
  if (!sink) return;
  try {
    (*sink)(level, target, message);
  } catch (...) {
    // A faulty receiver must not break the audio path that logged.
  }
}

}  // namespace platform::log
