// Both capture plug-ins started and stopped as the page does it, on the real
// layers: a private PulseAudio daemon and an Xvfb display (the system audio
// needs a display to capture on).

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "capture_testing/page.hpp"
#include "capture_testing/recording_host.hpp"
#include "capture_testing/run.hpp"
#include "desktop_micphone_recorder/plugin.hpp"
#include "mac_speaker_recorder/plugin.hpp"
#include "shell/app.hpp"
#include "test_support/pulse_server.hpp"
#include "test_support/xvfb_display.hpp"

namespace {

using Json = shell::Json;
using namespace std::chrono_literals;

struct Twin {
  const char* id;
  std::function<shell::Plugin()> init;
  // How a start is answered while the server has no source at all.
  Json start_without_source;
};

const Twin twins[] = {
    {desktop_micphone_recorder::plugin_id, [] { return desktop_micphone_recorder::init(); },
     Json{{"err", "Custom error: Failed to get default input device"}}},
    {mac_speaker_recorder::plugin_id, [] { return mac_speaker_recorder::init(); }, Json{{"ok", "VOLUME"}}},
};

void PrintTo(const Twin& twin, std::ostream* out) { *out << twin.id; }

class RecordingCycles : public ::testing::TestWithParam<Twin> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pulse.error().empty()) << pulse.error();
    ASSERT_FALSE(display.display().empty()) << "Xvfb did not start";
    shell::Builder builder;
    builder.plugin(GetParam().init());
    auto built = std::move(builder).build(std::make_shared<shell::AllowAll>(), 4);
    ASSERT_TRUE(built) << built.error();
    app = std::move(*built);
  }
  void TearDown() override { app.reset(); }

  Json page(const std::string& command, Json args = Json::object()) {
    return capture_testing::page_answer(
        capture_testing::invoke_command(*app, host, GetParam().id, command, std::move(args)));
  }

  // The server's record streams, one line each.
  std::vector<std::string> capture_streams() const {
    std::string listing;
    if (pulse.run({"pactl", "list", "short", "source-outputs"}, &listing) != 0) return {"pactl failed"};
    std::vector<std::string> lines;
    std::istringstream in(listing);
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) lines.push_back(line);
    return lines;
  }
  // The control thread or the capture thread releases the stream after the
  // stop has been answered; the server has no event to wait on for that.
  bool no_capture_stream_left() const {
    return capture_testing::eventually([&] { return capture_streams().empty(); }, 30s);
  }

  int pactl(std::vector<std::string> args) const {
    args.insert(args.begin(), "pactl");
    return pulse.run(args);
  }

  test_support::PulseServer pulse;
  test_support::XvfbDisplay display;
  std::shared_ptr<capture_testing::RecordingHost> host = std::make_shared<capture_testing::RecordingHost>();
  std::unique_ptr<shell::App> app;
};

// Each answer is awaited before the next call: a start answered with success
// is a recording that the stop right after it stops.
TEST_P(RecordingCycles, EveryAwaitedStartAndStopSucceedsAndTheLastStopLeavesNoStream) {
  for (int cycle = 0; cycle < 25; ++cycle) {
    ASSERT_EQ(page("start_record_command"), (Json{{"ok", "VOLUME"}})) << "cycle " << cycle;
    ASSERT_EQ(page("stop_record_command"), (Json{{"ok", nullptr}})) << "cycle " << cycle;
  }
  EXPECT_TRUE(no_capture_stream_left()) << capture_streams().front();
}

TEST_P(RecordingCycles, AStartWithoutAnySourceIsAnsweredAsBeforeAndRefusesNoLaterStart) {
  ASSERT_EQ(pactl({"unload-module", "module-null-sink"}), 0);
  for (int attempt = 0; attempt < 2; ++attempt)
    EXPECT_EQ(page("start_record_command"), GetParam().start_without_source) << "attempt " << attempt;

  ASSERT_EQ(pactl({"load-module", "module-null-sink", "sink_name=vsink", "rate=48000", "channels=2"}), 0);
  ASSERT_EQ(pactl({"load-module", "module-null-sink", "sink_name=micsink", "rate=48000", "channels=1"}), 0);
  ASSERT_EQ(pactl({"set-default-sink", "vsink"}), 0);
  ASSERT_EQ(pactl({"set-default-source", "micsink.monitor"}), 0);
  // The system audio's failed capture still counts as running until a stop.
  if (GetParam().start_without_source.contains("ok")) {
    ASSERT_EQ(page("stop_record_command"), (Json{{"ok", nullptr}}));
  }
  EXPECT_EQ(page("start_record_command"), (Json{{"ok", "VOLUME"}}));
  EXPECT_EQ(page("stop_record_command"), (Json{{"ok", nullptr}}));
  EXPECT_TRUE(no_capture_stream_left()) << capture_streams().front();
}

INSTANTIATE_TEST_SUITE_P(Twins, RecordingCycles, ::testing::ValuesIn(twins),
                         [](const ::testing::TestParamInfo<Twin>& param) {
                           return param.param.start_without_source.contains("err") ? "Microphone" : "SystemAudio";
                         });

}  // namespace
