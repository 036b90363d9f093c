#pragma once

#include <sys/types.h>

#include <mutex>
#include <string>
#include <vector>

#include "shell_open/plugin.hpp"

namespace shell_open::desktop {

// Starts `program target` as a child in a process group of its own. Each
// child stays unreaped until `end_all`, so its group id cannot be reused by
// an unrelated process before the group is ended.
class ProcessOpener final : public Opener {
 public:
  explicit ProcessOpener(std::string program = "xdg-open") : program_(std::move(program)) {}
  ~ProcessOpener() override { end_all(); }

  base::Status open(const std::string& target) override;
  void end_all() override;

 private:
  std::string program_;
  std::mutex lock_;
  std::vector<pid_t> groups_;
};

}  // namespace shell_open::desktop
