#pragma once

namespace app {

// The program's start-up: registers the plug-ins, builds the application
// context on a thread of its own and runs the shell. Never returns; every
// failure ends the process with status 101.
[[noreturn]] void run();

}  // namespace app
