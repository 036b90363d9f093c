/*
 * Wires the application's builder, its context factory and the desktop shell run into the shared
 * start-up sequence.
 */
#include "app/run.hpp"

#include "app/application_builder.hpp"
#include "app/desktop_shell.hpp"
#include "app/detail/startup.hpp"

namespace app {

void run() { detail::run_with(application_builder(), build_application_context, desktop_shell); }

}  // namespace app
