// Speed and quality of the sinc resampler beside libsoxr (very high quality) and
// libsamplerate (best sinc) on the same input, then the cost of each capture
// back end's whole per-buffer path. Speed is seconds of audio per second of one core.

#include <fcntl.h>
#include <samplerate.h>
#include <soxr.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <random>

#include "input_recorder/micphone_recorder.hpp"
#include "modules/output_audio_capturer.hpp"
#include "platform/resampler.hpp"
#include "test_support/channel_receive.hpp"
#include "test_support/tone_measure.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Sends standard output to /dev/null while it lives: the back ends print their diagnostic lines.
class QuietStdout {
 public:
  // The original fd 1 is duplicated first, so the destructor can put it back.
  QuietStdout() : saved_(dup(1)) {
    // Flushing before the redirect keeps already buffered text going to the real standard output.
    std::cout.flush();
    const int null = open("/dev/null", O_WRONLY);
    // fd 1 now refers to /dev/null, so closing the extra descriptor leaves the redirect in place.
    dup2(null, 1);
    close(null);
  }
  ~QuietStdout() {
    // This flush sends anything still buffered to /dev/null before fd 1 is restored and the saved
    // copy is closed.
    std::cout.flush();
    dup2(saved_, 1);
    close(saved_);
  }

 private:
  int saved_;
};
// Every resampler is fed 1024 input frames per call.
constexpr std::size_t chunk = 1024;

// Makes a resampler that turns whole input chunks into output, for one run.
using Run = std::function<std::vector<float>(const std::vector<float>&)>;

// A new resampler is created on each run, so the timing includes setup. Input left over after the
// last whole chunk is dropped; for example, 480,000 samples give 468 chunks, and 768 samples are
// left out.
std::vector<float> run_ours(std::uint32_t in, std::uint32_t out, const std::vector<float>& input) {
  auto r = std::move(*platform::SincResampler::create(in, out, chunk));
  std::vector<float> result;
  // The reserve uses the output-to-input ratio plus a margin of 16 samples.
  result.reserve(input.size() * out / in + 16);
  for (std::size_t at = 0; at + chunk <= input.size(); at += chunk) {
    auto part = r->process(std::span<const float>(input).subspan(at, chunk));
    result.insert(result.end(), part->begin(), part->end());
  }
  return result;
}

// The output vector gets 4096 spare samples, and each call writes after the samples already
// produced.
std::vector<float> run_soxr(std::uint32_t in, std::uint32_t out, const std::vector<float>& input) {
  soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
  soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  soxr_error_t error = nullptr;
  soxr_t s = soxr_create(in, out, 1, &error, &io, &quality, nullptr);
  std::vector<float> result(input.size() * out / in + 4096);
  std::size_t produced = 0;
  for (std::size_t at = 0; at + chunk <= input.size(); at += chunk) {
    std::size_t used = 0, done = 0;
    // Since every whole chunk is passed, the count of used frames is ignored. Without a final
    // flush, the result holds only what soxr released during the chunks.
    soxr_process(s, input.data() + at, chunk, &used, result.data() + produced, result.size() - produced, &done);
    produced += done;
  }
  soxr_delete(s);
  result.resize(produced);
  return result;
}

// The zero-initialised SRC_DATA leaves end_of_input at 0 on every call. The ratio is out/in, for
// example 16000/48000 = 0.333.
std::vector<float> run_samplerate(std::uint32_t in, std::uint32_t out, const std::vector<float>& input) {
  int error = 0;
  SRC_STATE* s = src_new(SRC_SINC_BEST_QUALITY, 1, &error);
  std::vector<float> result(input.size() * out / in + 4096);
  std::size_t produced = 0;
  for (std::size_t at = 0; at + chunk <= input.size(); at += chunk) {
    SRC_DATA d{};
    d.data_in = input.data() + at;
    d.input_frames = static_cast<long>(chunk);
    d.data_out = result.data() + produced;
    d.output_frames = static_cast<long>(result.size() - produced);
    d.src_ratio = static_cast<double>(out) / in;
    src_process(s, &d);
    produced += static_cast<std::size_t>(d.output_frames_gen);
  }
  src_delete(s);
  result.resize(produced);
  return result;
}

// Seconds of input audio processed per second of time, over at least half a second.
double speed(const std::function<std::vector<float>(const std::vector<float>&)>& run, const std::vector<float>& input,
             double input_seconds) {
  // The warm-up run is not timed.
  run(input);  // warm up: tables, caches
  int rounds = 0;
  const auto start = Clock::now();
  std::chrono::duration<double> spent{};
  // At least one timed round always runs, and rounds continue until 0.5 s have passed. For
  // example, 25 rounds of 10 s input in 0.5 s give 500x real time.
  do {
    auto out = run(input);
    // The check reads the output, so the run cannot be optimised away.
    if (out.empty()) std::puts("empty output");
    ++rounds;
    spent = Clock::now() - start;
  } while (spent.count() < 0.5);
  return rounds * input_seconds / spent.count();
}

struct Quality {
  double sinad_db;
  double rejection_db;
};

// Two 2-second sines are run at the input rate. A 1000 Hz tone measures SINAD, and a tone midway
// between the output and input Nyquist frequencies measures how much leaks through. At 48000 to
// 16000 that tone is 8000 + 8000 = 16000 Hz; at 48000 to 44100 it is 22050 + 975 = 23025 Hz.
Quality quality(const std::function<std::vector<float>(std::uint32_t, std::uint32_t, const std::vector<float>&)>& run,
                std::uint32_t in, std::uint32_t out) {
  const auto tone = run(in, out, test_support::sine(1000, in, in * 2));
  const double alias_freq = out / 2.0 + (in / 2.0 - out / 2.0) / 2.0;
  const auto alias = run(in, out, test_support::sine(alias_freq, in, in * 2));
  // One tenth of a second of output (out/10 samples) is skipped at each end, to leave out filter
  // start-up and tail.
  const std::size_t from = out / 10, to = std::min(tone.size(), alias.size()) - out / 10;
  return {test_support::sinad_db(tone, 1000, out, from, to),
          20.0 * std::log10(std::max(test_support::rms(alias, from, to), 1e-12) / (0.5 / std::sqrt(2.0)))};
}

void compare_resamplers(std::uint32_t in, std::uint32_t out) {
  // The speed input is ten seconds of uniform noise in [-0.5, 0.5) from a fixed seed, which is
  // 480,000 samples at 48 kHz.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
  const double seconds = 10.0;
  std::vector<float> input(static_cast<std::size_t>(in * seconds));
  for (auto& s : input) s = noise(random);

  struct Entry {
    const char* name;
    std::function<std::vector<float>(std::uint32_t, std::uint32_t, const std::vector<float>&)> run;
  };
  const Entry entries[] = {
      {"sinc (ours)", run_ours}, {"libsoxr VHQ", run_soxr}, {"libsamplerate best", run_samplerate}};
  std::printf("\n%u -> %u, mono, chunks of %zu\n", in, out, chunk);
  std::printf("  %-20s %14s %12s %16s\n", "resampler", "x real time", "SINAD dB", "rejection dB");
  double x_of[3] = {};
  for (std::size_t k = 0; k < 3; ++k) {
    const auto& e = entries[k];
    // Speed is timed on the noise input, while quality below runs its own tones.
    x_of[k] = speed([&](const std::vector<float>& i) { return e.run(in, out, i); }, input, seconds);
    const auto q = quality(e.run, in, out);
    std::printf("  %-20s %14.0f %12.1f %16.1f\n", e.name, x_of[k], q.sinad_db, q.rejection_db);
  }
  // A figure above 1 means the sinc resampler ran faster than libsoxr.
  std::printf("  ours / libsoxr speed: %.2f\n", x_of[0] / x_of[1]);
}

// A device whose buffers the benchmark hands to the recorder's callback directly.
class BenchStream : public platform::audio_input::Stream {
 public:
  base::Status play() override { return {}; }
  base::Status pause() override { return {}; }
};

class BenchDevice : public platform::audio_input::Device {
 public:
  // The callback is stored under the mutex, and built is then notified, so microphone_path can
  // wait until the recorder has built its stream.
  platform::audio_input::DataCallback on_data;
  std::mutex mutex;
  std::condition_variable built;
  base::Result<std::string> name() const override { return std::string("bench"); }
  base::Result<platform::audio_input::SupportedInputConfig> default_input_config() const override {
    return platform::audio_input::SupportedInputConfig{2, 48000, {}, platform::audio_input::SampleFormat::I16};
  }
  base::Result<std::unique_ptr<platform::audio_input::Stream>> build_input_stream(
      const platform::audio_input::StreamConfig&, platform::audio_input::SampleFormat,
      platform::audio_input::DataCallback data, platform::audio_input::ErrorCallback) override {
    {
      std::lock_guard lock(mutex);
      on_data = std::move(data);
    }
    built.notify_all();
    return std::unique_ptr<platform::audio_input::Stream>(new BenchStream);
  }
};

class BenchHost : public platform::audio_input::Host {
 public:
  std::shared_ptr<BenchDevice> device = std::make_shared<BenchDevice>();
  std::shared_ptr<platform::audio_input::Device> default_input_device() override { return device; }
};

void print_cost(const char* what, double seconds_of_audio, std::chrono::duration<double> spent) {
  std::printf("  %-58s %8.4f %% of one core\n", what, 100.0 * spent.count() / seconds_of_audio);
}

// This starts the recorder against BenchHost, waits for it to hand over its data callback, and
// then times 6000 direct calls of that callback.
void microphone_path() {
  using namespace desktop_micphone_recorder::input_recorder;
  shell::Runtime runtime(1);
  auto audio = std::make_shared<platform::AudioChannel>(boost::asio::system_executor(), 100);
  auto status = std::make_shared<StatusChannel>(boost::asio::system_executor(), 100);
  auto host = std::make_shared<BenchHost>();
  MicphoneRecorder recorder(audio, status, host);
  // Output is silenced before start, because the back end prints during start-up as well as per
  // buffer.
  std::optional<QuietStdout> quiet(std::in_place);
  (void)boost::asio::co_spawn(runtime.executor(), recorder.start(), boost::asio::use_future).get();
  {
    std::unique_lock lock(host->device->mutex);
    // The wait ends once build_input_stream has stored a callback whose first alternative is
    // non-empty.
    host->device->built.wait(lock, [&] { return static_cast<bool>(std::get<0>(host->device->on_data)); });
  }
  auto& callback = std::get<std::function<void(std::span<const std::int16_t>)>>(host->device->on_data);
  // 480 stereo frames make 10 ms at 48 kHz.
  std::vector<std::int16_t> buffer(480 * 2);
  // The buffer holds a repeatable pattern in [-10000, 9999].
  for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<std::int16_t>((i * 7919) % 20000 - 10000);
  const int buffers = 6000;  // 60 s at 10 ms
  const auto start = Clock::now();
  for (int i = 0; i < buffers; ++i) {
    callback(buffer);
    (void)test_support::try_receive(*audio);
  }
  const std::chrono::duration<double> spent = Clock::now() - start;
  quiet.reset();
  // print_cost reports spent time over seconds of audio, times 100. For example, 0.06 s spent on
  // 60 s of audio prints 0.1000 %.
  print_cost("microphone: i16 stereo 48000 -> 16000, 10 ms buffers", buffers * 0.01, spent);
  platform::close_channel(*audio);
  platform::close_channel(*status);
}

class PlanarBuffer : public platform::system_audio::SampleBuffer {
 public:
  PlanarBuffer(std::shared_ptr<platform::system_audio::FormatDescription> format, std::vector<std::uint8_t> plane)
      : format_(std::move(format)), plane_(std::move(plane)) {}
  std::shared_ptr<const platform::system_audio::FormatDescription> format_description() const override {
    return format_;
  }
  base::Result<std::vector<platform::system_audio::AudioBuffer>> audio_buffer_list() const override {
    // The same plane is returned for both channels, giving planar stereo.
    return std::vector<platform::system_audio::AudioBuffer>{{1, plane_}, {1, plane_}};
  }

 private:
  std::shared_ptr<platform::system_audio::FormatDescription> format_;
  std::vector<std::uint8_t> plane_;
};

class Description : public platform::system_audio::FormatDescription {
 public:
  std::string description_text() const override { return "mSampleRate: 48000.0\nmBitsPerChannel: 32\n"; }
};

void system_audio_path(std::uint32_t target) {
  using namespace mac_speaker_recorder::modules;
  // 1024 samples of a 440 Hz sine at amplitude 0.3 are copied as raw bytes, 4 per float.
  std::vector<float> samples = test_support::sine(440, 48000, 1024, 0.3);
  std::vector<std::uint8_t> plane(samples.size() * 4);
  std::memcpy(plane.data(), samples.data(), plane.size());
  PlanarBuffer buffer(std::make_shared<Description>(), plane);
  AudioProcessor processor(CaptureSettings{target});
  std::optional<QuietStdout> quiet(std::in_place);
  // 2800 buffers of 1024 frames at 48 kHz come to 59.7 s.
  const int buffers = 2800;  // about 60 s of 1024-frame buffers
  const auto start = Clock::now();
  std::size_t produced = 0;
  // Output sizes are summed and checked after timing, so the processing is not discarded.
  for (int i = 0; i < buffers; ++i) produced += processor.process_audio(buffer)->size();
  const std::chrono::duration<double> spent = Clock::now() - start;
  quiet.reset();
  char what[96];
  std::snprintf(what, sizeof what, "system audio: f32 planar stereo 48000 -> %u, 1024 frames", target);
  print_cost(what, buffers * 1024 / 48000.0, spent);
  if (produced == 0) std::puts("no output");
}

}  // namespace

int main() {
  compare_resamplers(48000, 16000);
  compare_resamplers(48000, 44100);
  std::printf("\nper-buffer path of the capture back ends (conversion, fold or sum, resampling)\n");
  microphone_path();
  system_audio_path(16000);
  system_audio_path(44100);
  return 0;
}
