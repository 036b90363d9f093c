#pragma once
// Microphone capture: the default input device, converted to float samples,
// resampled to the target rate, its channels folded into one, pushed block by
// block into the audio channel. A control thread owns the input stream.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <variant>

#include "platform/audio_input.hpp"
#include "platform/resampler.hpp"
#include "platform/sample_channel.hpp"
#include "shell/async_mutex.hpp"
#include "base/result.hpp"
#include "shell/runtime.hpp"

namespace desktop_micphone_recorder::input_recorder {

using RecorderStatus = platform::RecordingStatus;

using StatusChannel = platform::AsyncChannel<RecorderStatus>;

struct StreamCommand {
  struct Start {
    std::shared_ptr<platform::audio_input::Device> device;
    platform::audio_input::SupportedInputConfig config;
    std::uint32_t target_rate = 0;
    // Tells this start from later ones.
    std::uint64_t id = 0;
  };
  struct Stop {};
  std::variant<Stop, Start> value;
};

class MicphoneRecorder {
 public:
  static constexpr std::uint32_t default_target_rate = 16000;
  static constexpr std::size_t command_capacity = 100;

  // Starts the control thread. `host` defaults to the system's audio host.
  MicphoneRecorder(std::shared_ptr<platform::AudioChannel> audio_tx, std::shared_ptr<StatusChannel> status_tx,
                   std::shared_ptr<platform::audio_input::Host> host = platform::audio_input::default_host());
  // Ends the control thread, releasing a stream it still holds.
  ~MicphoneRecorder();
  MicphoneRecorder(const MicphoneRecorder&) = delete;
  MicphoneRecorder& operator=(const MicphoneRecorder&) = delete;

  // Queues a start of the default input device. Success means queued; the
  // status channel then reports Started or Error. From a successful answer
  // the recorder counts as recording until the next stop, or until the
  // control thread finds that this start's stream cannot be built or played.
  // A stop must not overlap the start whose recording it finds (the plug-in's
  // lock on the recorder orders them): its command could pass the start's.
  shell::Task<base::Status> start();
  // Queues a stop of the recording; the control thread then pauses and
  // releases the stream and reports Stopped. It ends only the recording of the
  // start it found: stops that overlap leave a start answered between them
  // recording.
  shell::Task<base::Status> stop();
  // The target rate of the next start.
  shell::Task<> set_config(std::uint32_t sample_rate);

  bool is_recording() const;

  // Prints the build line and builds a one-channel resampler with the fixed settings.
  static base::Result<std::unique_ptr<platform::SincResampler>> create_resampler(std::uint32_t input_rate,
                                                                                  std::uint32_t target_rate,
                                                                                  std::uint16_t channels,
                                                                                  std::size_t chunk);

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  std::thread control_;
};

}  // namespace desktop_micphone_recorder::input_recorder
