// page-bridge: builds the application as the program does and drives it from
// JSON lines on standard input, one answer or channel message per output line.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "app/application_builder.hpp"
#include "app/application_context.hpp"
#include "bridge_options.hpp"
#include "bridge_session.hpp"

int main(int argc, char** argv) {
  auto options = bridge::apply_options(argc, argv);
  if (!options) {
    std::cerr << "page-bridge: " << options.error() << '\n' << bridge::usage;
    return 2;
  }

  // Bridge lines keep the original standard output; whatever the plug-ins
  // print goes to standard error.
  std::FILE* lines = stdout;
  if (int kept = dup(STDOUT_FILENO); kept >= 0) {
    if (std::FILE* stream = fdopen(kept, "w")) {
      lines = stream;
      dup2(STDERR_FILENO, STDOUT_FILENO);
    } else {
      close(kept);
    }
  }

  auto context = app::build_application_context();
  auto app = bridge::build_application(context);
  if (!app) {
    std::cerr << "page-bridge: " << app.error() << '\n';
    return 101;
  }
  if (auto setup = (*app)->run_setup(); !setup) {
    std::cerr << "page-bridge: Failed to setup app: " << setup.error() << '\n';
    return 101;
  }

  bridge::BridgeSession session(std::move(*app), lines, context.local_origin);
  std::string line;
  while (std::getline(std::cin, line)) session.handle_line(line);

  session.wait_for_answers(std::chrono::seconds(5));
  session.exit();
  // Streams and recordings that still run end here, before the process does.
  session.shutdown();
  std::fflush(lines);
  std::fflush(stdout);
  return 0;
}
