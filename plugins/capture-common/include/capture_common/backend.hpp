#pragma once
// What the recording commands ask of a capture back end, so that a plug-in
// can run on the real device layers or on a test double.

#include <cstdint>
#include <functional>
#include <memory>

#include "capture_common/channels.hpp"
#include "base/result.hpp"
#include "shell/runtime.hpp"

namespace capture_common {

class CaptureBackend {
 public:
  virtual ~CaptureBackend() = default;
  // Failures carry the back end's own text.
  virtual shell::Task<base::Status> start() = 0;
  virtual shell::Task<base::Status> stop() = 0;
  // The resampling target of the next recording.
  virtual shell::Task<> set_target_rate(std::uint32_t sample_rate) = 0;
};

// Makes the back end with the sending ends of the two channels.
template <class Status>
using BackendFactory = std::function<std::unique_ptr<CaptureBackend>(std::shared_ptr<AudioChannel>,
                                                                     std::shared_ptr<AsyncChannel<Status>>)>;

}  // namespace capture_common
