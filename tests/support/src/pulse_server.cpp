/*
 * Starts a PulseAudio daemon private to one test and tears it down. The constructor points the
 * PulseAudio variables at a fresh /tmp folder, saving the old values, writes a startup script,
 * starts the daemon through run and polls pactl info until it answers; a failure leaves only a
 * message in error_. The destructor asks the daemon to exit, kills it if it lingers, removes the
 * folder and restores each saved variable.
 */
#include "test_support/pulse_server.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>

#include "test_support/subprocess.hpp"

namespace test_support {
namespace {

// Waits for a process that is not our child (the daemon forked itself) to end.
bool wait_gone(pid_t pid, int timeout_ms) {
  // A pidfd polls readable once the process ends, which works for a process that is not our child;
  // ESRCH means already gone, counted as ended.
  const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return errno == ESRCH;
  pollfd gone{fd, POLLIN, 0};
  const bool ended = poll(&gone, 1, timeout_ms) == 1;
  close(fd);
  return ended;
}

void put_u32(std::ofstream& out, std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); }
void put_u16(std::ofstream& out, std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); }

}  // namespace

PulseServer::PulseServer() {
  char pattern[] = "/tmp/pa-test-XXXXXX";
  // dir_ stays empty, so the destructor removes nothing and has no variables to restore.
  if (!mkdtemp(pattern)) {
    error_ = "cannot make a temporary folder";
    return;
  }
  dir_ = pattern;
  const std::pair<const char*, std::string> env[] = {
      {"XDG_RUNTIME_DIR", dir_ + "/xdg"},    {"PULSE_RUNTIME_PATH", dir_ + "/run"},
      {"PULSE_STATE_PATH", dir_ + "/state"}, {"PULSE_CONFIG_PATH", dir_ + "/config"},
      {"PULSE_COOKIE", dir_ + "/cookie"},    {"PULSE_SERVER", "unix:" + dir_ + "/run/native"},
  };
  for (const auto& [name, value] : env) {
    const char* old = std::getenv(name);
    // "\x01" marks a variable that was unset, so the destructor unsets it rather than setting it
    // empty.
    saved_env_.emplace_back(name, old ? old : std::string("\x01"));
    setenv(name, value.c_str(), 1);
  }
  for (const char* sub : {"/xdg", "/run", "/state", "/config"}) mkdir((dir_ + sub).c_str(), 0700);

  // The socket named here matches PULSE_SERVER above, so clients and daemon meet at
  // dir_/run/native; anonymous auth needs no cookie.
  std::ofstream script(dir_ + "/test.pa");
  script << "load-module module-native-protocol-unix auth-anonymous=1 auth-cookie-enabled=0 socket=" << dir_
         << "/run/native\n"
         << "load-module module-null-sink sink_name=vsink rate=48000 channels=2\n"
         << "set-default-sink vsink\n"
         << "load-module module-null-sink sink_name=micsink rate=48000 channels=1 "
            "sink_properties=device.description=VirtualMic\n"
         << "set-default-source micsink.monitor\n";
  script.close();

  // With --daemonize the starting process returns once the daemon is set up.
  const int started =
      run({"pulseaudio", "-n", "-F", dir_ + "/test.pa", "--daemonize=yes", "--use-pid-file=yes", "--exit-idle-time=-1",
           "--realtime=no", "--high-priority=no", "--log-target=file:" + dir_ + "/pa.log"});
  if (started != 0) {
    error_ = "pulseaudio did not start (status " + std::to_string(started) + "), see " + dir_ + "/pa.log";
    return;
  }
  // Each pactl call waits for an answer; a few tries cover a socket that appears late.
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (run({"pactl", "info"}) == 0) return;
    poll(nullptr, 0, 100);
  }
  error_ = "pulseaudio does not answer, see " + dir_ + "/pa.log";
}

PulseServer::~PulseServer() {
  if (!dir_.empty()) {
    pid_t pid = -1;
    // The pid is read before asking the daemon to exit, while its pid file is still there.
    if (std::ifstream pid_file(dir_ + "/run/pid"); pid_file) pid_file >> pid;
    run({"pactl", "exit"});
    // Ten seconds for a clean exit, then SIGKILL and five more; without a pid, nothing is waited
    // for.
    if (pid > 0 && !wait_gone(pid, 10000)) {
      kill(pid, SIGKILL);
      wait_gone(pid, 5000);
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  for (const auto& [name, value] : saved_env_) {
    if (value == "\x01")
      unsetenv(name.c_str());
    else
      setenv(name.c_str(), value.c_str(), 1);
  }
}

int PulseServer::run(const std::vector<std::string>& argv, std::string* output) const {
  if (argv.empty()) return -1;
  std::vector<std::string> args = argv;
  // Subprocess takes a path: look the program up on PATH here.
  if (args[0].find('/') == std::string::npos) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    // at <= size lets the last entry, which has no trailing ':', be tried; a find of npos is
    // clipped to size.
    for (std::size_t at = 0; at <= dirs.size();) {
      const std::size_t end = std::min(dirs.find(':', at), dirs.size());
      const std::string candidate = dirs.substr(at, end - at) + "/" + argv[0];
      if (access(candidate.c_str(), X_OK) == 0) {
        args[0] = candidate;
        break;
      }
      at = end + 1;
    }
  }
  try {
    Subprocess child(args);
    child.close_stdin();
    while (auto line = child.read_line(std::chrono::seconds(30))) {
      if (output) *output += *line + "\n";
    }
    return child.wait();
  } catch (const std::exception&) {
    return -1;
  }
}

PulseServer::Background& PulseServer::Background::operator=(Background&& o) noexcept {
  if (this != &o) {
    // The current player is ended first, so taking o's pid leaves no process group running.
    this->~Background();
    pid_ = o.pid_;
    o.pid_ = -1;
  }
  return *this;
}

PulseServer::Background::~Background() {
  if (pid_ > 0) {
    // The player runs in its own process group: stop the shell loop and its paplay together.
    kill(-pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
}

PulseServer::Background PulseServer::play_loop(const std::string& wav, const std::string& sink) const {
  // Sink and file go in as $1 and $2, with "player" as $0, not pasted into the script, so spaces
  // or quotes in them cannot change the command.
  const std::string loop = "while paplay --device=\"$1\" \"$2\"; do :; done";
  const pid_t pid = fork();
  if (pid == 0) {
    // Both child and parent call setpgid, so the group exists whichever runs first and the
    // destructor's kill(-pid) reaches it.
    setpgid(0, 0);
    execlp("sh", "sh", "-c", loop.c_str(), "player", sink.c_str(), wav.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid > 0) setpgid(pid, pid);
  return Background(pid);
}

bool write_tone_wav(const std::string& path, double frequency, double amplitude, std::uint32_t rate, double seconds) {
  std::ofstream out(path, std::ios::binary);
  if (!out) return false;
  // At rate 48000 and 0.5 s: 24000 frames of 4 bytes (two 16-bit channels), 96000 data bytes; the
  // RIFF size adds the 36 header bytes that follow it.
  const auto frames = static_cast<std::uint32_t>(rate * seconds);
  const std::uint32_t data_bytes = frames * 4;
  out.write("RIFF", 4);
  put_u32(out, 36 + data_bytes);
  out.write("WAVEfmt ", 8);
  put_u32(out, 16);
  put_u16(out, 1);
  put_u16(out, 2);
  put_u32(out, rate);
  put_u32(out, rate * 4);
  put_u16(out, 4);
  put_u16(out, 16);
  out.write("data", 4);
  put_u32(out, data_bytes);
  for (std::uint32_t i = 0; i < frames; ++i) {
    const double v = amplitude * std::sin(2.0 * std::numbers::pi * frequency * i / rate);
    const auto s = static_cast<std::int16_t>(std::lround(v * 32767.0));
    put_u16(out, static_cast<std::uint16_t>(s));
    put_u16(out, static_cast<std::uint16_t>(s));
  }
  return static_cast<bool>(out);
}

}  // namespace test_support
