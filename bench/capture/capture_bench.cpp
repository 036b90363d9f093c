// Cost of one full block through the listening task at {16000, 100}: four
// 512-sample chunks through the channel, the select and the block handling,
// metered ("VOLUME") or converted and sent to a session double ("ASR").

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture_common/block.hpp"
#include "capture_common/fields.hpp"
#include "capture_testing/fake_session.hpp"
#include "capture_testing/recording_host.hpp"
#include "capture_testing/run.hpp"

namespace {

struct BenchStatus {
  enum class Kind { Started, Stopped, Error };
  Kind kind = Kind::Started;
  std::string text;
};
struct BenchControl {
  std::optional<std::uint32_t> target_sample_rate;
  std::optional<std::uint32_t> resolve_audio_block;
};
// These Traits bind the fake client, a string config and the local control and status types into
// the capture_common templates.
struct Traits {
  using Client = capture_testing::FakeClient;
  using Config = std::string;
  using Control = BenchControl;
  using Status = BenchStatus;
};

void BM_BlockArithmetic(benchmark::State& state) {
  // 1600 samples make one 100 ms block at 16 kHz.
  std::vector<float> block(1600, 0.25f);
  for (auto _ : state) {
    benchmark::DoNotOptimize(capture_common::calculate_volume(block));
    benchmark::DoNotOptimize(capture_common::convert_to_pcm(block));
  }
}
BENCHMARK(BM_BlockArithmetic);

void BM_ListeningTaskPerBlock(benchmark::State& state) {
  // Argument 0 runs VOLUME mode, and argument 1 runs ASR.
  const bool asr = state.range(0) == 1;
  auto runtime = std::make_shared<shell::Runtime>(2);
  shell::Runtime shared(1);
  auto channels = capture_common::make_capture_channels<Traits>(*runtime);
  auto fields = capture_common::make_capture_fields<Traits>(channels, runtime);
  auto host = std::make_shared<capture_testing::RecordingHost>();
  capture_common::register_listener(*fields.listener, shell::Channel(host, 1));
  auto record = std::make_shared<capture_testing::SessionRecord>();
  // The fake client is placed in the session slot and the mode is set before start_listening runs,
  // so the first block already goes down the chosen path.
  capture_testing::run_on(shared, [](Traits::Client client, capture_common::SharedSessionSlot<Traits::Client> slot,
                                     capture_common::SharedMode mode, bool asr_mode) -> shell::Task<> {
    auto s = co_await slot->lock();
    s->client.emplace(std::move(client));
    auto m = co_await mode->lock();
    *m = asr_mode ? "ASR" : "VOLUME";
  }(capture_testing::FakeClient::make(shared, record), fields.ws_client, fields.mode, asr));
  capture_common::start_listening(fields);

  std::size_t blocks = 0;
  for (auto _ : state) {
    // Four 512-sample chunks give 2048 samples, which is at least the 1600 needed for one block.
    for (int i = 0; i < 4; ++i) platform::blocking_send(*channels.audio, std::vector<float>(512, 0.25f));
    ++blocks;
    // Waits until this block has been handled.
    if (asr) {
      // This spins until the fake session has recorded a send for every block so far.
      while (record->sent_count() < blocks) {
      }
    } else {
      // This waits until the host has received as many messages as there are blocks.
      host->wait_count(1, blocks);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(blocks));
  // The channels are cleared before stop_listening is called.
  channels = {};
  capture_common::stop_listening(fields);
}
BENCHMARK(BM_ListeningTaskPerBlock)->Arg(0)->Arg(1)->ArgName("asr")->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
