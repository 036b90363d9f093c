/*
 * Provides plug-ins registered under the ready-made ids. The os plug-in answers locale and
 * hostname through a static command table. The http and shell plug-ins route every call to the
 * default handler.
 */
#include "app/ready_made_plugins.hpp"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "shell/app.hpp"
#include "shell/command_table.hpp"

namespace app {

namespace {

// The first variable that is set and non-empty wins even when it yields no tag, so LC_ALL=C
// together with LANG=de_DE.UTF-8 answers null.
shell::Answer locale(const shell::Invocation&) {
  // The locale categories in the order POSIX gives them precedence.
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value && *value) {
      auto tag = language_tag(value);
      return tag ? shell::Json(*tag) : shell::Json(nullptr);
    }
  }
  return shell::Json(nullptr);
}

shell::Answer hostname(const shell::Invocation&) {
  // The buffer is zero-filled and one byte larger than the size passed, so the name stays
  // terminated even when it is cut short.
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return shell::fail(std::string(std::strerror(errno)));
  return shell::Json(std::string(name));
}

// The table is captured as a raw pointer and must outlive the plug-in; os_init passes a static
// one.
shell::Plugin plugin(std::string id, const shell::CommandTable* table) {
  return {std::move(id), [table](shell::Invocation invocation) { return table->dispatch(std::move(invocation)); },
          nullptr};
}

}  // namespace

std::optional<std::string> language_tag(std::string_view posix_locale) {
  // Cuts at the first '.' or '@', so "de_DE.UTF-8@euro" keeps "de_DE", which becomes "de-DE". An
  // input such as ".UTF-8" leaves an empty name and gives no tag.
  auto name = posix_locale.substr(0, posix_locale.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return std::nullopt;
  std::string tag(name);
  for (char& c : tag)
    if (c == '_') c = '-';
  return tag;
}

shell::Plugin os_init() {
  static const shell::CommandTable table{{"hostname", &hostname}, {"locale", &locale}};
  return plugin("os", &table);
}

shell::Plugin http_init() { return {"http", shell::default_invoke_handler, nullptr}; }

shell::Plugin shell_open_init() { return {"shell", shell::default_invoke_handler, nullptr}; }

}  // namespace app
