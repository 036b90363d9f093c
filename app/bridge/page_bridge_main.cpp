// page-bridge: builds the application as the program does and drives it from
// JSON lines on standard input, one answer or channel message per output line.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "app/application_builder.hpp"
#include "bridge_options.hpp"
#include "bridge_session.hpp"

int main(int argc, char** argv) {
  auto options = bridge::apply_options(argc, argv);
  if (!options) {
    std::cerr << "page-bridge: " << options.error() << '\n' << bridge::usage;
    return 2;
  }

  auto app = bridge::build_application();
  if (!app) {
    std::cerr << "page-bridge: " << app.error() << '\n';
    return 101;
  }
  if (auto setup = (*app)->run_setup(); !setup) {
    std::cerr << "page-bridge: Failed to setup app: " << setup.error() << '\n';
    return 101;
  }

  // Bridge lines keep the original standard output; the plug-ins' own printed
  // lines, which go to standard output, are sent to standard error instead.
  std::fflush(stdout);
  std::FILE* bridge_out = fdopen(dup(STDOUT_FILENO), "w");
  if (!bridge_out || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    std::cerr << "page-bridge: cannot separate its output from the plug-ins' lines\n";
    return 1;
  }
  bridge::BridgeSession session(std::move(*app), bridge_out);
  std::string line;
  while (std::getline(std::cin, line)) session.handle_line(line);

  session.wait_for_answers(std::chrono::seconds(5));
  std::fflush(bridge_out);
  std::fflush(stdout);
  // Streams and recordings may still run on other threads; like the program,
  // the bridge ends them with the process.
  std::_Exit(0);
}
