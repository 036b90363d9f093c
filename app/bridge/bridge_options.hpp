#pragma once

#include <memory>
#include <string_view>

#include "app/application_context.hpp"
#include "shell/app.hpp"

namespace bridge {

inline constexpr std::string_view usage =
    "usage: page-bridge [--trust-ca FILE]... [--asr-endpoint PROVIDER=HOST[:PORT]]...\n";

// Applies the command-line options to the process-wide settings they replace.
base::Status apply_options(int argc, char** argv);

// The application exactly as the program builds it, with the context's permission authority.
base::Result<std::unique_ptr<shell::App>> build_application(const app::ApplicationContext& context);

}  // namespace bridge
