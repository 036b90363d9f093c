// Cost of one 100 ms block of 16 kHz 16-bit audio (3,200 bytes) on its way to a
// provider. "block_share_pct" is the time of one block as a percentage of the
// 100 ms it holds (the benchmark library labels that inverted rate with "s").
#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <cmath>
#include <cstdlib>
#include <future>

#include "asr/bytedance/bytedance.hpp"
#include "audio_manager/asr/endpoints.hpp"
#include "audio_manager/asr/ws_client.hpp"
#include "mock_provider.hpp"
#include "shell/net/tls_context.hpp"
#include "test_support/subprocess.hpp"
#include "test_support/test_ca.hpp"

namespace {

using namespace audio_manager::asr;
using Bytes = std::vector<std::uint8_t>;

// 100 ms of 16 kHz 16-bit mono audio is 1600 samples of 2 bytes each.
constexpr std::size_t block_bytes = 3200;

Bytes speech_like_block() {
  Bytes block(block_bytes);
  for (std::size_t i = 0; i < block_bytes / 2; ++i) {
    double t = static_cast<double>(i) / 16000.0;
    // Each sample is a 220 Hz tone plus a 1370 Hz tone, plus a repeatable ripple from (i*7919) %
    // 401 - 200, which lies in [-200, 200]. The peak magnitude stays below 8000 + 3000 + 200 =
    // 11200, inside int16.
    auto sample = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 220 * t) + 3000 * std::sin(2 * M_PI * 1370 * t) +
                                            static_cast<double>((i * 7919) % 401) - 200);
    // Bytes are written in little-endian order, low byte first.
    block[2 * i] = static_cast<std::uint8_t>(sample & 0xFF);
    block[2 * i + 1] = static_cast<std::uint8_t>((sample >> 8) & 0xFF);
  }
  return block;
}

// Each timed iteration counts as one block. For example, 50 µs per block gives 20,000 blocks_per_s
// and a block_share_pct of 50e-6 / 0.1 * 100 = 0.05.
void report_blocks(benchmark::State& state) {
  const auto blocks = static_cast<double>(state.iterations());
  state.counters["blocks_per_s"] = benchmark::Counter(blocks, benchmark::Counter::kIsRate);
  // Seconds per block / 0.1 s * 100 %.
  state.counters["block_share_pct"] =
      benchmark::Counter(blocks / 1000.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_CompressData(benchmark::State& state) {
  const auto block = speech_like_block();
  for (auto _ : state) {
    // The block is built once, so only compression is timed, and DoNotOptimize keeps the result
    // from being discarded.
    auto compressed = compress_data(block);
    benchmark::DoNotOptimize(compressed);
  }
  report_blocks(state);
}
BENCHMARK(BM_CompressData);

void BM_ParseResponse(benchmark::State& state) {
  // A full server response whose gzip JSON result is as long as one audio block.
  std::string json = R"({"code":1000,"reqid":"r","sequence":-1,"result":[{"text":")";
  while (json.size() < block_bytes - 8) json += "ni hao ";
  json += R"("}]})";
  auto compressed = compress_data(Bytes(json.begin(), json.end()));
  // Eight fixed bytes go before the compressed payload, and the frame is built outside the loop so
  // only parse_response is timed.
  Bytes frame{0x11, 0x90, 0x11, 0x00, 0, 0, 0x0C, 0x80};
  frame.insert(frame.end(), compressed->begin(), compressed->end());
  for (auto _ : state) {
    auto map = parse_response(frame);
    benchmark::DoNotOptimize(map);
  }
  report_blocks(state);
}
BENCHMARK(BM_ParseResponse);

// Members initialise in declaration order: the temporary folder, a test CA written into it, the
// mock server using the leaf certificate and key, and a two-thread runtime. The CA needs the
// folder, and the server needs the CA.
struct Loopback {
  test_support::TempDir folder;
  test_support::TestCa certificates = test_support::make_test_ca(folder.path());
  audio_manager::testing::MockProviderServer server{certificates.leaf_cert, certificates.leaf_key};
  shell::Runtime runtime{2};

  // The constructor trusts the test CA and points all three providers at the mock server on
  // localhost. It ignores the results of both calls.
  Loopback() {
    (void)shell::net::trust_extra_ca_file(certificates.ca_cert);
    const auto port = std::to_string(server.port());
    for (const char* provider : {"tencent", "bytedance", "baidu"})
      (void)override_asr_endpoint(std::string(provider) + "=localhost:" + port);
  }
};

// The function-local static is built on the first call and kept. Every BM_SendData argument
// therefore shares one server and one runtime.
Loopback& loopback() {
  static Loopback instance;
  return instance;
}

// Argument 0 maps to Tencent and 1 to ByteDance, and any other value falls through to Baidu.
ASRConfig config_for(int provider) {
  switch (provider) {
    case 0:
      return {ASRConfig::Tencent{{.appid = 1, .secret_id = "id", .secret_key = "key", .engine_model_type = "16k_zh"}}};
    case 1:
      return {ASRConfig::ByteDance{{.app = {"app", "token", "cluster"}}}};
    default:
      return {ASRConfig::Baidu{
          {.appid = 1, .appkey = "key", .dev_pid = 15372, .cuid = "c", .format = "pcm", .sample = 16000}}};
  }
}

void BM_SendData(benchmark::State& state) {
  auto& net = loopback();
  std::promise<base::Result<WsClient>> opened;
  auto opening = opened.get_future();
  shell::spawn(
      net.runtime.executor(),
      [](std::promise<base::Result<WsClient>> promise, ASRConfig config) -> shell::Task<> {
        promise.set_value(co_await WsClient::new_(std::move(config), std::nullopt));
      }(std::move(opened), config_for(static_cast<int>(state.range(0)))),
      "open");
  auto client = opening.get();
  // If the connection cannot open, the run is skipped with the error text instead of being timed.
  if (!client) {
    state.SkipWithError(client.error().c_str());
    return;
  }
  // The server side of the connection that was just opened is taken, so the loop can drain it.
  auto connection = net.server.accept_next();
  const auto block = speech_like_block();
  std::size_t unread = 0;
  for (auto _ : state) {
    // Each send runs on the runtime while this thread blocks on the future, so the timing includes
    // the hand-off between threads.
    auto sent = boost::asio::co_spawn(net.runtime.executor(), client->send_data(block), boost::asio::use_future).get();
    if (!sent) {
      state.SkipWithError(sent.error().c_str());
      break;
    }
    // Keep the provider's inbox small without timing it.
    if (++unread == 256) {
      state.PauseTiming();
      while (unread > 0 && connection->receive()) --unread;
      state.ResumeTiming();
    }
  }
  report_blocks(state);
  // The client is closed after the counters are set, so the close is not part of the timed loop.
  boost::asio::co_spawn(net.runtime.executor(), client->close(), boost::asio::use_future).get();
}
// Real time is used because the work runs on the runtime's threads, not on the benchmark thread.
BENCHMARK(BM_SendData)->ArgName("provider_tencent0_bytedance1_baidu2")->Arg(0)->Arg(1)->Arg(2)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
