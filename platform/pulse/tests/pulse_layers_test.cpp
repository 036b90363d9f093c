/*
 * Runs the audio input and system audio layers against the PulseAudio server that the fixture
 * starts, which also writes a 4-second 1000 Hz tone at amplitude 0.5 and 48000 Hz. Callbacks on
 * capture threads feed a Gathered object. It collects samples, errors and notes under one mutex
 * and wakes the test thread waiting on its condition variable. Each test plays the tone or changes
 * the server with pactl, then waits up to 30 seconds for enough loud samples or for an error. It
 * then checks the measured frequency and peak, the error text, or the format description.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "platform/audio_input.hpp"
#include "platform/system_audio.hpp"
#include "test_support/pulse_server.hpp"
#include "test_support/tone_measure.hpp"

namespace {

namespace audio_input = platform::audio_input;
namespace system_audio = platform::system_audio;
using namespace std::chrono_literals;

// Upper bound for every wait on Gathered, so a missing tone or error fails the test instead of
// hanging it.
constexpr auto wait_limit = 30s;

// Samples gathered from a callback thread, awaited by the test.
class Gathered {
 public:
  // Appends under the lock and notifies only after releasing it, so a woken waiter can take the
  // lock at once. A non-empty note is kept once per call, which in Recorder means once per
  // delivered buffer.
  void add(std::span<const float> samples, std::string note = {}) {
    {
      std::lock_guard lock(mutex_);
      samples_.insert(samples_.end(), samples.begin(), samples.end());
      if (!note.empty()) notes_.push_back(std::move(note));
      ++buffers_;
    }
    changed_.notify_all();
  }
  void fail(std::string error) {
    {
      std::lock_guard lock(mutex_);
      errors_.push_back(std::move(error));
    }
    changed_.notify_all();
  }
  // Waits until `enough` loud samples have arrived.
  bool wait_loud(std::size_t enough) {
    std::unique_lock lock(mutex_);
    // The predicate runs under the lock on each wakeup; the result is false only when the limit
    // passes with fewer than `enough` loud samples.
    return changed_.wait_for(lock, wait_limit, [&] { return loud_count() >= enough; });
  }
  // Returns true once any error has been recorded, or false after the limit.
  bool wait_error() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, wait_limit, [&] { return !errors_.empty(); });
  }
  // Returns copies, so the test can inspect them while callbacks keep adding.
  std::vector<float> samples() {
    std::lock_guard lock(mutex_);
    return samples_;
  }
  std::vector<std::string> errors() {
    std::lock_guard lock(mutex_);
    return errors_;
  }
  std::vector<std::string> notes() {
    std::lock_guard lock(mutex_);
    return notes_;
  }

 private:
  // Called only with mutex_ held, from the wait predicates.
  std::size_t loud_count() const { return test_support::count_loud(samples_); }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<float> samples_;
  std::vector<std::string> errors_;
  std::vector<std::string> notes_;
  std::size_t buffers_ = 0;
};

// A playing mono f32 stream at 48000 whose samples and errors go to `gathered`.
base::Result<std::unique_ptr<audio_input::Stream>> play_f32(audio_input::Device& device, Gathered& gathered) {
  // Requests one channel at 48000 Hz as F32; both callbacks keep `gathered` by reference, so it
  // must outlive the returned stream.
  auto stream = device.build_input_stream({1, 48000, 0}, audio_input::SampleFormat::F32,
                                          std::function<void(std::span<const float>)>([&](auto s) { gathered.add(s); }),
                                          [&](const audio_input::StreamError& e) { gathered.fail(e.text()); });
  if (!stream) return stream;
  // A stream that builds but fails to play is reported as the play error, and the built stream is
  // destroyed with the result.
  if (auto playing = (*stream)->play(); !playing) return base::fail(playing.error());
  return stream;
}

class PulseLayers : public ::testing::Test {
 protected:
  // Stops the test early if the server did not start, then writes the tone file that play_loop
  // sends to a sink.
  void SetUp() override {
    ASSERT_TRUE(server.error().empty()) << server.error();
    ASSERT_TRUE(test_support::write_tone_wav(server.dir() + "/tone.wav", 1000, 0.5, 48000, 4.0));
  }
  test_support::PulseServer server;
};

TEST_F(PulseLayers, MicrophoneDeliversTheToneAtItsRateInEachFormat) {
  // Keeps the tone playing into micsink, whose monitor the default input device is expected to be.
  auto player = server.play_loop(server.dir() + "/tone.wav", "micsink");
  auto host = audio_input::default_host();
  auto device = host->default_input_device();
  ASSERT_TRUE(device);
  auto name = device->name();
  ASSERT_TRUE(name) << name.error();
  EXPECT_EQ(*name, "Monitor of VirtualMic");
  auto config = device->default_input_config();
  ASSERT_TRUE(config) << config.error();
  // The device's own default is mono 48000 Hz I16; the cases below request each format explicitly.
  EXPECT_EQ(config->channels, 1);
  EXPECT_EQ(config->sample_rate, 48000u);
  EXPECT_EQ(config->sample_format, audio_input::SampleFormat::I16);

  struct Case {
    audio_input::SampleFormat format;
    std::function<audio_input::DataCallback(Gathered&)> callback;
  };
  // Each case turns its sample type into floats near [-1, 1] before gathering, so one measurement
  // fits all formats. For I16, 16384 maps to 16384 / 32767 ≈ 0.5; for U16, 49152 maps to (49152 -
  // 32768) / 32767 ≈ 0.5.
  const Case cases[] = {
      {audio_input::SampleFormat::F32,
       [](Gathered& g) { return std::function<void(std::span<const float>)>([&g](auto s) { g.add(s); }); }},
      {audio_input::SampleFormat::I16,
       [](Gathered& g) {
         return std::function<void(std::span<const std::int16_t>)>([&g](auto s) {
           std::vector<float> f(s.begin(), s.end());
           for (auto& v : f) v /= 32767.0f;
           g.add(f);
         });
       }},
      {audio_input::SampleFormat::U16,
       [](Gathered& g) {
         return std::function<void(std::span<const std::uint16_t>)>([&g](auto s) {
           std::vector<float> f(s.size());
           for (std::size_t i = 0; i < s.size(); ++i) f[i] = (static_cast<float>(s[i]) - 32768.0f) / 32767.0f;
           g.add(f);
         });
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(audio_input::to_string(c.format));
    // A fresh Gathered per case keeps one format's samples out of the next measurement.
    Gathered gathered;
    auto stream = device->build_input_stream({1, 48000, 0}, c.format, c.callback(gathered),
                                             [&](const audio_input::StreamError& e) { gathered.fail(e.text()); });
    ASSERT_TRUE(stream) << stream.error();
    ASSERT_TRUE((*stream)->play());
    // 24000 loud samples of mono 48000 Hz audio amount to at least half a second of tone.
    ASSERT_TRUE(gathered.wait_loud(24000)) << "no tone arrived";
    ASSERT_TRUE((*stream)->pause());
    const auto samples = gathered.samples();
    // The tone was written at 1000 Hz with amplitude 0.5; the tolerances are 20 Hz and 0.02.
    EXPECT_NEAR(test_support::tone_frequency(samples, 48000), 1000.0, 20.0);
    EXPECT_NEAR(test_support::typical_peak(samples), 0.5f, 0.02f);
    EXPECT_TRUE(gathered.errors().empty());
  }
}

TEST_F(PulseLayers, LosingTheSourceReportsTheDeviceGone) {
  std::string module;
  // Loads a null sink and keeps pactl's output, the module index, so the sink can be unloaded
  // later.
  ASSERT_EQ(server.run({"pactl", "load-module", "module-null-sink", "sink_name=losssink", "rate=48000", "channels=1"},
                       &module),
            0);
  // The device is resolved while losssink's monitor is the default source; micsink is restored as
  // the default right after, while this device stays on losssink.
  ASSERT_EQ(server.run({"pactl", "set-default-source", "losssink.monitor"}), 0);
  auto device = audio_input::default_host()->default_input_device();
  ASSERT_EQ(server.run({"pactl", "set-default-source", "micsink.monitor"}), 0);
  ASSERT_TRUE(device);

  Gathered gathered;
  auto stream = play_f32(*device, gathered);
  ASSERT_TRUE(stream) << stream.error();
  while (!module.empty() && (module.back() == '\n')) module.pop_back();
  // Trailing newlines are trimmed from the index first; unloading the module removes the source
  // the stream reads.
  ASSERT_EQ(server.run({"pactl", "unload-module", module}), 0);
  ASSERT_TRUE(gathered.wait_error());
  EXPECT_EQ(gathered.errors().front(),
            "The requested device is no longer available. For example, it has been unplugged.");
  // After the loss, pause still succeeds but play fails.
  EXPECT_TRUE((*stream)->pause());
  EXPECT_FALSE((*stream)->play());
}

TEST_F(PulseLayers, ServerGoingAwayReportsTheDeviceGoneAndNothingElse) {
  auto device = audio_input::default_host()->default_input_device();
  ASSERT_TRUE(device);
  Gathered gathered;
  auto stream = play_f32(*device, gathered);
  ASSERT_TRUE(stream) << stream.error();
  // Stops the whole server while the stream is playing.
  ASSERT_EQ(server.run({"pactl", "exit"}), 0);
  ASSERT_TRUE(gathered.wait_error());
  EXPECT_EQ(gathered.errors().front(),
            "The requested device is no longer available. For example, it has been unplugged.");
  EXPECT_TRUE((*stream)->pause());
  // With no server, queries on the old device fail and no new default device is found.
  EXPECT_FALSE(device->default_input_config());
  // Without a server there is no default device.
  EXPECT_EQ(audio_input::default_host()->default_input_device(), nullptr);
}

// Checks that each system audio buffer has exactly two planes of equal size, then gathers the left
// plane as floats with the buffer's format text as a note.
class Recorder : public system_audio::StreamOutput {
 public:
  explicit Recorder(Gathered& g) : gathered_(g) {}
  void did_output_sample_buffer(const system_audio::SampleBuffer& buffer, system_audio::OutputType type) override {
    if (type != system_audio::OutputType::audio) return;
    auto list = buffer.audio_buffer_list();
    if (!list || list->size() != 2 || (*list)[0].data.size() != (*list)[1].data.size()) {
      gathered_.fail("unexpected buffer list");
      return;
    }
    // Four bytes per float, so a 4096-byte plane gives 1024 samples.
    std::vector<float> left((*list)[0].data.size() / 4);
    std::memcpy(left.data(), (*list)[0].data.data(), left.size() * 4);
    gathered_.add(left, buffer.format_description()->description_text());
  }

 private:
  Gathered& gathered_;
};

TEST_F(PulseLayers, SystemAudioDeliversPlanarBuffersOfWhatPlays) {
  // The last monitor field has no counterpart in the expected displays below.
  const std::vector<platform::monitors::Monitor> monitors{{330, "screen", 0, 0, 1280, 800, false},
                                                          {331, "HDMI-1", 1280, -20, 1920, 1080, true}};
  auto system = system_audio::default_capture_system(
      [&]() -> base::Result<std::vector<platform::monitors::Monitor>> { return monitors; });
  auto content = system->shareable_content();
  ASSERT_TRUE(content) << content.error();
  const std::vector<system_audio::Display> displays{{330, "screen", 0, 0, 1280, 800},
                                                    {331, "HDMI-1", 1280, -20, 1920, 1080}};
  EXPECT_EQ(content->displays, displays);

  system_audio::StreamConfiguration configuration;
  ASSERT_TRUE(configuration.set_captures_audio(true));
  // The filter names the first display, but the stream records the default sink's monitor
  // whichever display is named.
  auto stream = system->make_stream({content->displays[0]}, configuration);
  ASSERT_TRUE(stream) << stream.error();
  Gathered gathered;
  ASSERT_TRUE((*stream)->add_stream_output(std::make_shared<Recorder>(gathered), system_audio::OutputType::audio));
  // Capture starts before the tone plays, so the tone must come through the running stream.
  ASSERT_TRUE((*stream)->start_capture());
  auto player = server.play_loop(server.dir() + "/tone.wav", "vsink");
  ASSERT_TRUE(gathered.wait_loud(24000)) << "no tone arrived";
  ASSERT_TRUE((*stream)->stop_capture());

  EXPECT_TRUE(gathered.errors().empty());
  EXPECT_NEAR(test_support::tone_frequency(gathered.samples(), 48000), 1000.0, 20.0);
  // All buffers of one capture share the same format, so the first note stands for all of them.
  const auto text = gathered.notes().front();
  EXPECT_NE(text.find("mSampleRate: 48000"), std::string::npos) << text;
  EXPECT_NE(text.find("mBitsPerChannel: 32"), std::string::npos) << text;
}

}  // namespace
