// The desktop window against a bare GTK + WebKitGTK window on the same local
// page, in one run on a private Xvfb: start-up to the first painted page,
// resident memory once idle, processor time over 10 idle seconds, the page's
// command round trip and (shell only) channel messages per second.
//   window_bench [RUNS]     (default 3; medians are printed)

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shell/json.hpp"
#include "test_support/subprocess.hpp"
#include "test_support/xvfb_display.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Sample {
  double startup_ms = 0;
  double round_trip_ms = 0;
  double channel_per_second = 0;
  double main_rss_mb = 0;
  double web_rss_mb = 0;
  double main_idle_cpu_ms = 0;
  double web_idle_cpu_ms = 0;
};

std::vector<int> children(int pid) {
  std::vector<int> found;
  DIR* proc = opendir("/proc");
  while (dirent* entry = proc ? readdir(proc) : nullptr) {
    int child = std::atoi(entry->d_name);
    if (child <= 0) continue;
    std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    std::string state;
    int parent = 0;
    rest >> state >> parent;
    if (parent == pid) found.push_back(child);
  }
  if (proc) closedir(proc);
  return found;
}

std::string command_name(int pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

int web_process(int pid) {
  for (int child : children(pid))
    if (command_name(child).starts_with("WebKitWebProces")) return child;
  return -1;
}

double rss_mb(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::atof(line.c_str() + 6) / 1024.0;
  return 0;
}

double cpu_ms(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  // utime and stime are fields 14 and 15; the text after ')' starts at field 3.
  for (int i = 3; i < 14; ++i) rest >> field;
  double user = 0, system = 0;
  rest >> user >> system;
  return (user + system) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::optional<std::string> await_report(test_support::Subprocess& program, const std::string& name) {
  while (auto line = program.read_line(60s))
    if (line->starts_with("report " + name)) return line->substr(8 + name.size());
  return std::nullopt;
}

std::optional<Sample> measure(std::vector<std::string> argv) {
  test_support::TempDir home;
  setenv("XDG_CACHE_HOME", (home.path() + "/cache").c_str(), 1);
  setenv("XDG_DATA_HOME", (home.path() + "/data").c_str(), 1);
  Sample sample;
  const auto start = Clock::now();
  test_support::Subprocess program(std::move(argv));
  if (!await_report(program, "painted")) return std::nullopt;
  sample.startup_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  auto bench = await_report(program, "bench");
  if (!bench) return std::nullopt;
  auto result = shell::Json::parse(*bench);
  sample.round_trip_ms = result["roundTripMs"];
  sample.channel_per_second = result.value("channelPerSecond", 0.0);

  const int web = web_process(program.pid());
  const double main_before = cpu_ms(program.pid());
  const double web_before = web > 0 ? cpu_ms(web) : 0;
  std::this_thread::sleep_for(10s);  // the idle interval being measured
  sample.main_idle_cpu_ms = cpu_ms(program.pid()) - main_before;
  sample.web_idle_cpu_ms = web > 0 ? cpu_ms(web) - web_before : 0;
  sample.main_rss_mb = rss_mb(program.pid());
  sample.web_rss_mb = web > 0 ? rss_mb(web) : 0;
  program.write_line("go");
  program.wait();
  return sample;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  setenv("NO_AT_BRIDGE", "1", 1);
  test_support::XvfbDisplay display({1920, 1080, 24, {}});
  if (display.display().empty()) return std::fputs("Xvfb did not start\n", stderr), 1;
  test_support::Subprocess server({PYTHON3, "-u", LOOPBACK_SERVER, BENCH_PAGES});
  auto port = server.read_line(10s);
  if (!port || !port->starts_with("port ")) return std::fputs("the page server did not start\n", stderr), 1;
  const std::string origin = "http://127.0.0.1:" + port->substr(5);
  const std::string page = origin + "/bench.html";
  setenv("QUILLORA_TEST_ORIGIN", origin.c_str(), 1);
  setenv("QUILLORA_TEST_PAGE", page.c_str(), 1);

  std::map<std::string, std::vector<Sample>> samples;
  for (int run = 0; run < runs; ++run) {
    for (const auto& [name, command] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"shell", {SHELL_PROGRAM}}, {"bare", {BARE_PROGRAM, page}}}) {
      auto sample = measure(command);
      if (!sample) return std::fprintf(stderr, "the %s window did not finish its page\n", name.c_str()), 1;
      samples[name].push_back(*sample);
    }
  }
  server.kill();
  server.wait();

  auto med = [&](const std::string& name, double Sample::*field) {
    std::vector<double> values;
    for (const auto& s : samples[name]) values.push_back(s.*field);
    return median(values);
  };
  std::printf("window benchmark, median of %d runs (shell = the application's window, bare = GTK + WebKitGTK)\n", runs);
  std::printf("%-34s %12s %12s %10s\n", "", "shell", "bare", "shell/bare");
  struct Row {
    const char* label;
    double Sample::*field;
  };
  for (const Row& row : {Row{"start-up to first paint (ms)", &Sample::startup_ms},
                         Row{"round trip, mean of 1000 (ms)", &Sample::round_trip_ms},
                         Row{"resident memory, main (MB)", &Sample::main_rss_mb},
                         Row{"resident memory, web process (MB)", &Sample::web_rss_mb},
                         Row{"CPU in 10 idle seconds, main (ms)", &Sample::main_idle_cpu_ms},
                         Row{"CPU in 10 idle seconds, web (ms)", &Sample::web_idle_cpu_ms}}) {
    double shell_value = med("shell", row.field), bare_value = med("bare", row.field);
    std::printf("%-34s %12.3f %12.3f %10.2f\n", row.label, shell_value, bare_value,
                bare_value > 0 ? shell_value / bare_value : 0.0);
  }
  std::printf("%-34s %12.0f\n", "channel messages per second", med("shell", &Sample::channel_per_second));
  const double startup_added = med("shell", &Sample::startup_ms) / med("bare", &Sample::startup_ms) - 1;
  const double memory_added = med("shell", &Sample::main_rss_mb) + med("shell", &Sample::web_rss_mb) -
                              med("bare", &Sample::main_rss_mb) - med("bare", &Sample::web_rss_mb);
  std::printf(
      "targets: round trip <= 1.5x bare: %s; channel >= 50000/s: %s; start-up +%.0f%% (<= 20%%): %s; "
      "memory %+.1f MB (<= 10 MB): %s\n",
      med("shell", &Sample::round_trip_ms) <= 1.5 * med("bare", &Sample::round_trip_ms) ? "met" : "NOT met",
      med("shell", &Sample::channel_per_second) >= 50000 ? "met" : "NOT met", startup_added * 100,
      startup_added <= 0.2 ? "met" : "NOT met", memory_added, memory_added <= 10 ? "met" : "NOT met");
}
