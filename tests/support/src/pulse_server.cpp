#include "test_support/pulse_server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>

extern char** environ;

namespace test_support {
namespace {

pid_t spawn(const std::vector<std::string>& argv, int out_fd) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (out_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Waits for a process that is not our child (the daemon forked itself) to end.
bool wait_gone(pid_t pid, int timeout_ms) {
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
  if (!mkdtemp(pattern)) {
    error_ = "cannot make a temporary folder";
    return;
  }
  dir_ = pattern;
  const std::pair<const char*, std::string> env[] = {
      {"XDG_RUNTIME_DIR", dir_ + "/xdg"},         {"PULSE_RUNTIME_PATH", dir_ + "/run"},
      {"PULSE_STATE_PATH", dir_ + "/state"},      {"PULSE_CONFIG_PATH", dir_ + "/config"},
      {"PULSE_COOKIE", dir_ + "/cookie"},         {"PULSE_SERVER", "unix:" + dir_ + "/run/native"},
  };
  for (const auto& [name, value] : env) {
    const char* old = std::getenv(name);
    saved_env_.emplace_back(name, old ? old : std::string("\x01"));
    setenv(name, value.c_str(), 1);
  }
  for (const char* sub : {"/xdg", "/run", "/state", "/config"}) mkdir((dir_ + sub).c_str(), 0700);

  std::ofstream script(dir_ + "/test.pa");
  script << "load-module module-native-protocol-unix auth-anonymous=1 auth-cookie-enabled=0 socket=" << dir_
         << "/run/native\n"
         << "load-module module-null-sink sink_name=vsink rate=48000 channels=2\n"
         << "set-default-sink vsink\n"
         << "load-module module-null-sink sink_name=micsink rate=48000 channels=1 sink_properties=device.description=VirtualMic\n"
         << "set-default-source micsink.monitor\n";
  script.close();

  // With --daemonize the starting process returns once the daemon is set up.
  const int started = run({"pulseaudio", "-n", "-F", dir_ + "/test.pa", "--daemonize=yes", "--use-pid-file=yes",
                           "--exit-idle-time=-1", "--realtime=no", "--high-priority=no",
                           "--log-target=file:" + dir_ + "/pa.log"});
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
    if (std::ifstream pid_file(dir_ + "/run/pid"); pid_file) pid_file >> pid;
    run({"pactl", "exit"});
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
  int fds[2] = {-1, -1};
  if (output && pipe(fds) != 0) return -1;
  const pid_t pid = spawn(argv, output ? fds[1] : -1);
  if (output) {
    close(fds[1]);
    if (pid > 0) {
      char chunk[4096];
      ssize_t n;
      while ((n = read(fds[0], chunk, sizeof chunk)) > 0) output->append(chunk, static_cast<std::size_t>(n));
    }
    close(fds[0]);
  }
  if (pid <= 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

PulseServer::Background& PulseServer::Background::operator=(Background&& o) noexcept {
  if (this != &o) {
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
  const std::string loop = "while paplay --device=\"$1\" \"$2\"; do :; done";
  const pid_t pid = fork();
  if (pid == 0) {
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
