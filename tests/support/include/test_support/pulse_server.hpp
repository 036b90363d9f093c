#pragma once
// A private PulseAudio daemon for tests: its runtime paths live in a fresh
// temporary folder, a null sink "vsink" is the default sink, and the monitor of
// a second null sink "micsink" is the default source (a virtual microphone).
// The process environment points libpulse and the command-line tools at it
// while the object lives; the destructor stops the daemon and restores it.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

class PulseServer {
 public:
  PulseServer();
  ~PulseServer();
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  // Empty when the daemon answers; otherwise why it does not.
  const std::string& error() const { return error_; }
  const std::string& dir() const { return dir_; }

  // Runs a program with this server's environment; its exit status, or -1.
  int run(const std::vector<std::string>& argv, std::string* output = nullptr) const;

  // A program running in the background until the object goes.
  class Background {
   public:
    Background() = default;
    explicit Background(pid_t pid) : pid_(pid) {}
    Background(Background&& o) noexcept : pid_(o.pid_) { o.pid_ = -1; }
    Background& operator=(Background&& o) noexcept;
    ~Background();
    bool running() const { return pid_ > 0; }

   private:
    pid_t pid_ = -1;
  };

  // Plays `wav` over and over into `sink` until the returned object goes.
  Background play_loop(const std::string& wav, const std::string& sink) const;

 private:
  std::string dir_;
  std::string error_;
  std::vector<std::pair<std::string, std::string>> saved_env_;
};

// Writes a 16-bit stereo WAV file of a sine tone.
bool write_tone_wav(const std::string& path, double frequency, double amplitude, std::uint32_t rate, double seconds);

}  // namespace test_support
