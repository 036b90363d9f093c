#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell_open/plugin.hpp"

namespace shell_open::desktop {

// Starts `program target` as a child in a session of its own and reaps it as
// soon as it ends. What the program starts in turn (the user's browser) is
// not ours: `end_all` ends only the openers that are still running.
class ProcessOpener final : public Opener {
 public:
  explicit ProcessOpener(std::string program = "xdg-open") : program_(std::move(program)) {}
  ~ProcessOpener() override { end_all(); }
  ProcessOpener(const ProcessOpener&) = delete;
  ProcessOpener& operator=(const ProcessOpener&) = delete;

  base::Status open(const std::string& target) override;
  void end_all() override;

 private:
  struct Reaper {
    pid_t pid;
    std::thread thread;
    bool done = false;
  };
  void reap(pid_t pid);

  std::string program_;
  std::mutex lock_;  // guards everything below
  std::condition_variable reaped_;
  // Children that have not been reaped yet: their ids cannot pass to another
  // process, so signalling one under the lock reaches only that child.
  std::vector<pid_t> running_;
  std::list<Reaper> reapers_;
};

}  // namespace shell_open::desktop
