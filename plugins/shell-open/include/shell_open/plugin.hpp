#pragma once
// The ready-made link-opening plug-in "shell": the command `open`, which hands
// mail, telephone and web addresses to the desktop's default application, and
// the page script that sends links with the target "_blank" there.

#include <memory>
#include <string>

#include "shell/plugin.hpp"

namespace shell_open {

// Starts the desktop's default application for a target.
class Opener {
 public:
  virtual ~Opener() = default;
  // Hands `target` on as it stands; answers once the program has started.
  virtual base::Status open(const std::string& target) = 0;
  // Ends the openers started through `open` that still run, and waits for
  // them; the programs they handed a target to go on.
  virtual void end_all() = 0;
};

// `xdg-open`, started with the target as its one argument, never through a shell.
std::shared_ptr<Opener> desktop_opener();

shell::Plugin init();
shell::Plugin init(std::shared_ptr<Opener> opener);

}  // namespace shell_open
