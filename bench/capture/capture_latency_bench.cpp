// Latency at {target_sample_rate 16000, resolve_audio_block 100} from the chunk
// that completes a block entering the back end's audio channel to that block's
// 16-bit PCM frame arriving at a loopback provider. The whole system-audio
// plug-in runs in-process: the back-end double feeds the listening task, and
// the real WsClient writes to the mock provider over TLS on 127.0.0.1.
//
// Each block is four 512-sample chunks: the listening task streams what it has
// gathered once it holds at least 100 ms (1600 samples), here 2048 samples. The
// clock starts just before the fourth chunk is sent into the channel and stops
// when the provider side hands over the binary frame.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio_manager/asr/endpoints.hpp"
#include "capture_testing/doubles.hpp"
#include "capture_testing/page.hpp"
#include "capture_testing/recording_host.hpp"
#include "capture_testing/trusted_provider.hpp"
#include "mac_speaker_recorder/plugin.hpp"
#include "mock_provider.hpp"
#include "shell/app.hpp"
#include "shell/net/tls_context.hpp"
#include "test_support/subprocess.hpp"
#include "test_support/test_ca.hpp"

namespace {

using audio_manager::testing::MockProviderServer;
using audio_manager::testing::PeerMessage;
using Json = shell::Json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int blocks = 200;
constexpr int warm_up_blocks = 5;
constexpr std::size_t chunk_samples = 512;
constexpr int chunks_per_block = 4;
constexpr double block_ms = 100.0;

struct Session {
  std::shared_ptr<capture_testing::BackendRecord> backend = std::make_shared<capture_testing::BackendRecord>();
  std::shared_ptr<capture_testing::RecordingHost> host = std::make_shared<capture_testing::RecordingHost>();
  std::unique_ptr<MockProviderServer> server;
  std::unique_ptr<shell::App> app;

  ~Session() {
    {
      std::lock_guard lock(backend->mutex);
      backend->audio_tx.reset();
      backend->status_tx.reset();
    }
    app.reset();
  }

  Json page(const std::string& command, Json args = Json::object()) {
    return capture_testing::page_answer(
        capture_testing::invoke_command(*app, host, "mac-speaker-recorder", command, std::move(args)));
  }
};

// One block: three chunks, then the timed fourth chunk and the frame it completes.
std::optional<double> one_block(Session& session, audio_manager::testing::MockConnection& connection) {
  for (int i = 0; i < chunks_per_block - 1; ++i) session.backend->push_audio(std::vector<float>(chunk_samples, 0.5f));
  const auto sent = Clock::now();
  session.backend->push_audio(std::vector<float>(chunk_samples, 0.5f));
  auto frame = connection.receive(2s);
  const auto received = Clock::now();
  if (!frame || frame->kind != PeerMessage::Kind::binary || frame->data.size() != 2 * chunk_samples * chunks_per_block) return std::nullopt;
  return std::chrono::duration<double, std::milli>(received - sent).count();
}

int run() {
  Session session;
  session.server = capture_testing::start_trusted_tencent_provider("127.0.0.1");

  shell::Builder builder;
  builder.plugin(mac_speaker_recorder::init({capture_testing::fake_backend(session.backend)}));
  auto built = std::move(builder).build(std::make_shared<shell::AllowAll>(), 4);
  if (!built) throw std::runtime_error(built.error());
  session.app = std::move(*built);

  const Json configured = session.page(
      "set_audio_control_command",
      {{"asrToken", Json::parse(R"({"type":"tencent","token":{"appid":1300000000,"secret_id":"id",
                                    "secret_key":"key","engine_model_type":"16k_zh"}})")},
       {"audioControlConfig", {{"target_sample_rate", 16000}, {"resolve_audio_block", 100}}}});
  if (configured != Json{{"ok", nullptr}}) throw std::runtime_error("configuration: " + configured.dump());

  auto switched =
      std::async(std::launch::async, [&] { return session.page("change_mode_command", {{"mode", "asr"}}); });
  auto connection = session.server->accept_next();
  const Json mode = switched.get();
  if (!connection) throw std::runtime_error("no provider connection");
  if (mode != Json{{"ok", true}}) throw std::runtime_error("mode: " + mode.dump());
  const Json started = session.page("start_record_command");
  if (started != Json{{"ok", "ASR"}}) throw std::runtime_error("start: " + started.dump());

  for (int i = 0; i < warm_up_blocks; ++i)
    if (!one_block(session, *connection)) throw std::runtime_error("no frame during warm-up");

  std::vector<double> latencies;
  latencies.reserve(blocks);
  for (int i = 0; i < blocks; ++i) {
    auto latency = one_block(session, *connection);
    if (!latency) throw std::runtime_error("no frame for block " + std::to_string(i));
    latencies.push_back(*latency);
  }
  // Stopping closes the session; waiting for the close lets the handshake finish.
  session.page("stop_record_command");
  connection->receive(2s);

  std::sort(latencies.begin(), latencies.end());
  const double min = latencies.front();
  const double median = latencies[latencies.size() / 2];
  const double p99 = latencies[latencies.size() * 99 / 100];
  const double max = latencies.back();
  std::printf("capture_latency_bench: {target_sample_rate 16000, resolve_audio_block 100}, %d blocks\n", blocks);
  std::printf("block duration:                    %8.3f ms\n", block_ms);
  std::printf("channel -> provider frame latency: min %.3f ms  median %.3f ms  p99 %.3f ms  max %.3f ms\n", min, median,
              p99, max);
  std::printf("expected: at most the block's %.0f ms plus a few ms; measured max is %.2f%% of the block\n", block_ms,
              100.0 * max / block_ms);
  return max <= block_ms + 5.0 ? 0 : 2;
}

}  // namespace

int main() {
  try {
    return run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "capture_latency_bench: %s\n", e.what());
    return 1;
  }
}
