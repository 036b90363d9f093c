#pragma once
// System-audio capture: a capture stream on one display with audio switched on.
// Each sample buffer is converted to float samples, its planar channels summed,
// resampled to the target rate and passed through a blocking channel to a
// capture thread, which forwards it into the audio channel.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "modules/block_channel.hpp"
#include "platform/resampler.hpp"
#include "platform/sample_channel.hpp"
#include "platform/system_audio.hpp"
#include "base/result.hpp"
#include "shell/runtime.hpp"

namespace mac_speaker_recorder::modules {

using CaptureStatus = platform::RecordingStatus;

using CaptureStatusChannel = platform::AsyncChannel<CaptureStatus>;
using Blocks = BlockChannel<platform::AudioBlock>;

struct CaptureSettings {
  static constexpr std::uint32_t default_target_rate = 44100;
  std::optional<std::uint32_t> target_sample_rate = default_target_rate;
};

// Per-recording state of the sample-buffer handler.
class AudioProcessor {
 public:
  explicit AudioProcessor(CaptureSettings settings) : settings_(settings) {}

  // Converts, sums and resamples one sample buffer; nothing when it held no samples.
  std::optional<platform::AudioBlock> process_audio(const platform::system_audio::SampleBuffer& buffer);

  std::uint32_t input_sample_rate() const { return input_sample_rate_.load(); }
  std::uint32_t bits_per_channel() const { return bits_per_channel_.load(); }

 private:
  void read_format(const platform::system_audio::SampleBuffer& buffer);
  platform::AudioBlock resample(std::vector<float> sum);

  std::unique_ptr<platform::SincResampler> resampler_;
  CaptureSettings settings_;
  std::atomic<std::uint32_t> last_target_rate_{0};
  std::atomic<std::uint32_t> input_sample_rate_{0};
  std::atomic<std::uint32_t> bits_per_channel_{0};
  // Summed samples waiting for a whole resampler chunk.
  std::vector<float> pending_;
};

class AudioOutput : public platform::system_audio::StreamOutput {
 public:
  AudioOutput(Blocks::Sender block_sender, CaptureSettings settings)
      : block_sender_(std::move(block_sender)), processor_(settings) {}
  // Holds the processor locked across the send, so a full block channel holds back the stream's output thread.
  void did_output_sample_buffer(const platform::system_audio::SampleBuffer& buffer,
                                platform::system_audio::OutputType type) override;

 private:
  Blocks::Sender block_sender_;
  std::mutex processor_mutex_;
  AudioProcessor processor_;
};

class AudioCapturer {
 public:
  AudioCapturer(CaptureSettings settings, Blocks::Sender block_sender)
      : settings_(settings), block_sender_(std::move(block_sender)) {}
  // Registers a fresh audio output on `stream` and starts it.
  base::Status start_capture(std::shared_ptr<platform::system_audio::Stream> stream);

 private:
  CaptureSettings settings_;
  Blocks::Sender block_sender_;
};

class OutputAudioCapturer {
 public:
  // By default the displays are the X11 server's monitors.
  OutputAudioCapturer(std::shared_ptr<platform::AudioChannel> audio_tx, std::shared_ptr<CaptureStatusChannel> status_tx,
                      std::shared_ptr<platform::system_audio::CaptureSystem> system =
                          platform::system_audio::default_capture_system(platform::monitors::list_monitors));
  // Ends a recording still running: its capture thread cannot outlive the capturer.
  ~OutputAudioCapturer();
  OutputAudioCapturer(const OutputAudioCapturer&) = delete;
  OutputAudioCapturer& operator=(const OutputAudioCapturer&) = delete;

  base::Status start_capture();
  shell::Task<base::Status> stop_capture();
  base::Result<std::shared_ptr<platform::system_audio::Stream>> create_stream();

  CaptureSettings& capture_settings() { return capture_settings_; }
  bool is_recording() const { return is_recording_->load(std::memory_order_acquire); }

 private:
  struct ThreadOutcome {
    std::mutex mutex;
    std::optional<std::string> failure;
  };

  std::shared_ptr<platform::system_audio::CaptureSystem> system_;
  std::shared_ptr<platform::system_audio::Stream> stream_;
  CaptureSettings capture_settings_;
  std::shared_ptr<std::atomic<bool>> is_recording_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<platform::AudioChannel> audio_tx_;
  std::shared_ptr<CaptureStatusChannel> status_tx_;
  std::thread capture_handle_;
  std::shared_ptr<ThreadOutcome> capture_outcome_;
};

}  // namespace mac_speaker_recorder::modules
