// The desktop window against a bare GTK + WebKitGTK window on the same
// loopback page, in both rendering modes (hardware acceleration "never", and
// WebKit's default; the bare window set the same way), on a private Xvfb.
// Runs are interleaved: each run measures every window in every mode once.
//   bench_window [RUNS] [--threads] [--only WINDOW]    (3 runs by default; medians are printed)
// --threads adds where each process tree's idle processor time went, by thread name;
// --only measures one window in one mode ("program never", "bare default", ...).
// Pin it to a few cores on a shared machine: taskset -c 6,7 bench_window

#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "process_tree.hpp"
#include "shell/json.hpp"
#include "test_support/subprocess.hpp"
#include "test_support/xvfb_display.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using namespace window_bench;

// The page's last work (a thousand calls, a hundred thousand channel
// messages) leaves garbage and a repaint behind; idle starts after that.
constexpr auto settle = 5s;
constexpr auto idle_interval = 10s;
constexpr double round_trips = 1000;  // as many as the page makes

struct Sample {
  double startup_ms = 0;
  double tree_distinct_mb = 0;
  double tree_pss_mb = 0;
  double main_pss_mb = 0;
  double main_rss_mb = 0;
  double idle_cpu_ms = 0;
  double threads = 0;
  double round_trip_ms = 0;
  double trip_main_us = 0;  // processor time per round trip in the main process
  double trip_web_us = 0;   // and in the web process
  double channel_per_second = 0;
  std::map<std::string, double> idle_by_thread;
};

struct Window {
  std::string name;  // "program" or "bare"
  bool never = false;
};

std::optional<std::string> await_report(test_support::Subprocess& program, const std::string& name) {
  while (auto line = program.read_line(60s))
    if (line->starts_with("report " + name)) return line->substr(8 + name.size());
  return std::nullopt;
}

std::optional<Sample> measure(const Window& window, const std::string& page) {
  test_support::TempDir home;
  std::vector<std::string> env{"XDG_CACHE_HOME=" + home.path() + "/cache", "XDG_DATA_HOME=" + home.path() + "/data"};
  std::vector<std::string> argv;
  if (window.name == "program") {
    argv = {SHELL_PROGRAM};
    env.push_back(std::string("QUILLORA_TEST_ACCELERATION=") + (window.never ? "never" : "default"));
  } else {
    argv = {BARE_PROGRAM};
    if (window.never) argv.push_back("--never");
    argv.push_back(page);
  }
  Sample sample;
  const auto start = Clock::now();
  test_support::Subprocess program(std::move(argv), std::move(env));
  if (!await_report(program, "painted")) return std::nullopt;
  sample.startup_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (!await_report(program, "trips")) return std::nullopt;
  CpuMeter trips(process_tree(program.pid()));
  if (!await_report(program, "tripsDone")) return std::nullopt;
  trips.sample();
  for (const auto& [process, ms] : trips.by_process_name()) {
    if (process.starts_with("WebKitWebProces")) sample.trip_web_us += ms * 1000.0 / round_trips;
    else if (!process.starts_with("WebKit")) sample.trip_main_us += ms * 1000.0 / round_trips;
  }
  auto bench = await_report(program, "bench");
  if (!bench) return std::nullopt;
  auto result = shell::Json::parse(*bench);
  sample.round_trip_ms = result["roundTripMs"];
  sample.channel_per_second = result.value("channelPerSecond", 0.0);

  std::this_thread::sleep_for(settle);
  const auto tree = process_tree(program.pid());
  CpuMeter cpu(tree);
  for (auto end = Clock::now() + idle_interval; Clock::now() < end;) {  // the idle interval being measured
    std::this_thread::sleep_for(250ms);
    cpu.sample();
  }
  sample.idle_cpu_ms = cpu.total_ms();
  sample.idle_by_thread = cpu.by_thread_name();
  sample.threads = status_field(program.pid(), "Threads");
  sample.main_rss_mb = status_field(program.pid(), "VmRSS") / 1024.0;
  sample.main_pss_mb = pss_mb(program.pid());
  for (pid_t pid : tree) sample.tree_pss_mb += pss_mb(pid);
  sample.tree_distinct_mb = distinct_resident_mb(tree);
  program.write_line("go");
  program.wait();
  return sample;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

std::string key(const Window& window) { return window.name + (window.never ? " never" : " default"); }

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  bool by_thread = false;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--threads") by_thread = true;
    else if (std::string(argv[i]) == "--only" && i + 1 < argc) only = argv[++i];
    else runs = std::max(1, std::atoi(argv[i]));
  }
  setenv("NO_AT_BRIDGE", "1", 1);
  unsetenv("WEBKIT_DISABLE_COMPOSITING_MODE");
  test_support::XvfbDisplay display({1920, 1080, 24, {}});
  if (display.display().empty()) return std::fputs("Xvfb did not start\n", stderr), 1;
  test_support::Subprocess server({PYTHON3, "-u", LOOPBACK_SERVER, BENCH_PAGES});
  auto port = server.read_line(10s);
  if (!port || !port->starts_with("port ")) return std::fputs("the page server did not start\n", stderr), 1;
  const std::string origin = "http://127.0.0.1:" + port->substr(5);
  const std::string page = origin + "/bench.html";
  setenv("QUILLORA_TEST_ORIGIN", origin.c_str(), 1);
  setenv("QUILLORA_TEST_PAGE", page.c_str(), 1);

  const std::vector<Window> windows{{"program", true}, {"bare", true}, {"program", false}, {"bare", false}};
  std::map<std::string, std::vector<Sample>> samples;
  for (int run = 0; run < runs; ++run) {
    for (const auto& window : windows) {
      if (!only.empty() && key(window) != only) continue;
      auto sample = measure(window, page);
      if (!sample) return std::fprintf(stderr, "the %s window did not finish its page\n", key(window).c_str()), 1;
      samples[key(window)].push_back(std::move(*sample));
    }
  }
  server.kill();
  server.wait();

  auto med = [&](const std::string& name, double Sample::*field) {
    std::vector<double> values;
    for (const auto& s : samples[name]) values.push_back(s.*field);
    return median(values);
  };
  std::printf("window benchmark: median of %d interleaved runs on a private Xvfb, %u cores online\n", runs,
              std::thread::hardware_concurrency());
  std::printf("program = the application's window, bare = GTK + WebKitGTK alone, on the same loopback page\n");
  std::printf("%-40s | %9s %9s %7s | %9s %9s %7s\n", "", "program", "bare", "ratio", "program", "bare", "ratio");
  std::printf("%-40s | %-27s | %-27s\n", "", "  acceleration never", "  WebKit default");
  struct Row {
    const char* label;
    double Sample::*field;
  };
  for (const Row& row : {Row{"start-up to first paint (ms)", &Sample::startup_ms},
                         Row{"memory of the tree, distinct pages (MB)", &Sample::tree_distinct_mb},
                         Row{"memory of the tree, PSS (MB)", &Sample::tree_pss_mb},
                         Row{"  main process PSS (MB)", &Sample::main_pss_mb},
                         Row{"  main process resident (MB)", &Sample::main_rss_mb},
                         Row{"CPU in 10 idle s, whole tree (ms)", &Sample::idle_cpu_ms},
                         Row{"threads of the main process", &Sample::threads},
                         Row{"round trip, mean of 1000 (ms)", &Sample::round_trip_ms},
                         Row{"  CPU per round trip, main process (us)", &Sample::trip_main_us},
                         Row{"  CPU per round trip, web process (us)", &Sample::trip_web_us},
                         Row{"channel messages per second", &Sample::channel_per_second}}) {
    std::printf("%-40s", row.label);
    for (const char* mode : {" never", " default"}) {
      const double program = med(std::string("program") + mode, row.field);
      const double bare = med(std::string("bare") + mode, row.field);
      if (bare > 0) std::printf(" | %9.3f %9.3f %7.2f", program, bare, program / bare);
      else std::printf(program >= 1000 ? " | %9.0f %9s %7s" : " | %9.3f %9s %7s", program, "-", "-");
    }
    std::printf("\n");
  }

  // The aims, in each mode: start-up and memory at most a few per cent over
  // the bare window, idle processor time within 1 ms per 10 s of it, round
  // trip at most 1.2 times its, and no more threads than the bare window's
  // plus a fixed number of our own that does not grow with the cores (the
  // capture plug-ins' runtimes start with the first recording, not here).
  constexpr double few_per_cent = 0.05;
  constexpr double own_threads = 16;
  int missed = 0;
  for (const char* mode : {" never", " default"}) {
    if (samples[std::string("program") + mode].empty() || samples[std::string("bare") + mode].empty()) continue;
    auto program = [&](double Sample::*field) { return med(std::string("program") + mode, field); };
    auto bare = [&](double Sample::*field) { return med(std::string("bare") + mode, field); };
    struct Aim {
      std::string text;
      bool met;
    };
    const std::vector<Aim> aims{
        {"start-up at most 5% over bare", program(&Sample::startup_ms) <= (1 + few_per_cent) * bare(&Sample::startup_ms)},
        {"memory of the tree at most 5% over bare",
         program(&Sample::tree_distinct_mb) <= (1 + few_per_cent) * bare(&Sample::tree_distinct_mb)},
        {"idle CPU within 1 ms per 10 s of bare", program(&Sample::idle_cpu_ms) <= bare(&Sample::idle_cpu_ms) + 1},
        {"round trip at most 1.2x bare", program(&Sample::round_trip_ms) <= 1.2 * bare(&Sample::round_trip_ms)},
        {"threads at most bare + " + std::to_string(static_cast<int>(own_threads)),
         program(&Sample::threads) <= bare(&Sample::threads) + own_threads},
    };
    std::printf("aims,%s:", mode);
    for (const auto& aim : aims) {
      std::printf(" %s: %s;", aim.text.c_str(), aim.met ? "met" : "NOT met");
      missed += aim.met ? 0 : 1;
    }
    std::printf("\n");
  }

  if (by_thread) {
    for (const auto& window : windows) {
      std::printf("idle CPU by thread, %s, mean of %d runs (ms per 10 s):\n", key(window).c_str(), runs);
      std::map<std::string, double> mean;
      for (const auto& sample : samples[key(window)])
        for (const auto& [name, spent] : sample.idle_by_thread) mean[name] += spent / runs;
      for (const auto& [name, spent] : mean)
        if (spent > 0) std::printf("  %-50s %8.1f\n", name.c_str(), spent);
    }
  }
  return missed == 0 ? 0 : 3;
}
