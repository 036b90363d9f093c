// One in-process command round trip (dispatch, argument read, answer) and one
// channel message, in operations per second; the pixels of an image written as
// the text `plugin:image|rgba` answers, in bytes of pixels per second.

#include <benchmark/benchmark.h>

#include <vector>

#include "rgba_text.hpp"
#include "shell/app.hpp"
#include "shell/command_table.hpp"

namespace {

using shell::Json;

shell::Answer echo(const shell::Invocation& inv) {
  auto channel_id = inv.arg<std::uint32_t>("channelId");
  if (!channel_id) return base::fail(channel_id.error());
  return Json(*channel_id);
}

std::unique_ptr<shell::App> make_app() {
  static const shell::CommandTable table{{"registerListener", &echo}, {"removeListener", &echo}, {"echo", &echo}};
  shell::Builder builder;
  for (const char* id : {"app-func", "os", "http", "shell", "desktop-micphone-recorder", "sse"})
    builder.plugin({id, [](shell::Invocation inv) { return table.dispatch(std::move(inv)); }, nullptr});
  return std::move(*std::move(builder).build(std::make_shared<shell::AllowAll>(), 1));
}

void CommandRoundTrip(benchmark::State& state) {
  auto app = make_app();
  const Json args{{"channelId", 7}};
  std::int64_t answered = 0;
  for (auto _ : state) {
    app->invoke("plugin:sse|echo", args, {}, nullptr, [&answered](shell::Answer a) { answered += a.has_value(); });
  }
  if (answered != static_cast<std::int64_t>(state.iterations())) state.SkipWithError("a call was not answered");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(CommandRoundTrip);

class CountingHost final : public shell::ChannelHost {
 public:
  base::Status deliver(std::uint32_t, std::string json_text) override {
    bytes += json_text.size();
    return {};
  }
  std::size_t bytes = 0;
};

void ChannelMessage(benchmark::State& state) {
  auto host = std::make_shared<CountingHost>();
  shell::Channel channel(host, 7);
  const Json message{{"data", {{"volume", 42}}}, {"type", "volume"}};
  for (auto _ : state) benchmark::DoNotOptimize(channel.send(message));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ChannelMessage);

// A side by side image whose bytes take every value.
std::vector<unsigned char> pixels(std::int64_t side) {
  std::vector<unsigned char> bytes(static_cast<std::size_t>(side * side * 4));
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7);
  return bytes;
}

void RgbaText(benchmark::State& state) {
  const auto bytes = pixels(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(shell::modules::rgba_text(bytes, shell::modules::rgba_text_size(bytes), nullptr));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(RgbaText)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);

// The same text through a Json value of the bytes, as it was written before.
void RgbaTextThroughJson(benchmark::State& state) {
  const auto bytes = pixels(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(shell::dump_compact(Json(bytes)));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(RgbaTextThroughJson)->Arg(1024)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
