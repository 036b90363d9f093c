#pragma once
// Stand-ins for the shell's ready-made plug-ins, registered under their ids so
// that the plug-in order and the grants are real: "os" serves `locale` and
// `hostname`; "http" and "shell" serve no command yet.

#include <optional>
#include <string>
#include <string_view>

#include "shell/plugin.hpp"

namespace app {

shell::Plugin os_init();
shell::Plugin http_init();
shell::Plugin shell_open_init();

// A POSIX locale name ("de_DE.UTF-8@euro") as a language tag ("de-DE"); none
// for the portable "C" and "POSIX" locales.
std::optional<std::string> language_tag(std::string_view posix_locale);

}  // namespace app
