#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "error/error.hpp"
#include "shell/json.hpp"

namespace os_plugin::desktop {

// What the page reads from `window.__QUILLORA_OS__`.
struct OsFacts {
  std::string eol = "\n";
  std::string os_type = "linux";
  std::string platform = "linux";
  std::string family = "unix";
  std::string version = "Unknown";
  std::string arch;
  std::string exe_extension;
};

// This machine's facts: the distribution's version from os-release (the
// kernel's release when there is none), the machine's architecture.
OsFacts read_os_facts();

// VERSION_ID of an os-release text, unquoted; none when it is absent or empty.
std::optional<std::string> os_release_version(std::string_view os_release);

shell::Json facts_json(const OsFacts& facts);

// The page script with the facts filled in.
std::string page_script(const OsFacts& facts);

// The user's language as a tag ("de-DE"), from the locale variables in POSIX
// precedence; none when unset or the portable "C" locale.
std::optional<std::string> locale();

// A POSIX locale name ("de_DE.UTF-8@euro") as a language tag ("de-DE"); none
// for the portable "C" and "POSIX" locales.
std::optional<std::string> language_tag(std::string_view posix_locale);

Result<std::string> hostname();

}  // namespace os_plugin::desktop
