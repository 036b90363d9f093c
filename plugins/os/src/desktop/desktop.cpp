/*
 * Reads this machine's OS facts, turns them into the page script, and answers the locale and host
 * name from the environment and the system. read_os_facts takes the architecture from uname and
 * the version from the first os-release file that opens, falling back to the kernel release;
 * facts_json renders the facts, and page_script splices that JSON into the embedded script.
 */
#include "desktop/desktop.hpp"

#include <sys/utsname.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "embedded/os_facts_script.hpp"

namespace os_plugin::desktop {

namespace {

// Only the first occurrence in the script is replaced.
constexpr std::string_view facts_placeholder = "__QUILLORA_OS_FACTS__";

std::optional<std::string> read_file(const char* path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::optional<std::string> os_release_version(std::string_view os_release) {
  constexpr std::string_view key = "VERSION_ID=";
  std::size_t at = 0;
  // Lines are split on '\n', and the first VERSION_ID= line decides even when its value is empty:
  // VERSION_ID="12" gives 12, while VERSION_ID="" gives none.
  while (at < os_release.size()) {
    auto end = os_release.find('\n', at);
    auto line = os_release.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    at = end == std::string_view::npos ? os_release.size() : end + 1;
    if (!line.starts_with(key)) continue;
    auto value = line.substr(key.size());
    // Quotes are removed only as a matching pair at both ends, so a lone quote character stays.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    if (value.empty()) return std::nullopt;
    return std::string(value);
  }
  return std::nullopt;
}

OsFacts read_os_facts() {
  OsFacts facts;
  struct utsname names {};
  bool have_uname = ::uname(&names) == 0;
  if (have_uname) facts.arch = names.machine;
  std::optional<std::string> version;
  // The first file that opens wins even without VERSION_ID; the second is then not read and the
  // kernel release is used instead.
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    if (auto text = read_file(path)) {
      version = os_release_version(*text);
      break;
    }
  }
  // Without either, version keeps its default.
  if (version)
    facts.version = *version;
  else if (have_uname && names.release[0] != '\0')
    facts.version = names.release;
  return facts;
}

shell::Json facts_json(const OsFacts& facts) {
  return {{"eol", facts.eol},
          {"os_type", facts.os_type},
          {"platform", facts.platform},
          {"family", facts.family},
          {"version", facts.version},
          {"arch", facts.arch},
          {"exe_extension", facts.exe_extension}};
}

std::string page_script(const OsFacts& facts) {
  std::string script(embedded::os_facts_script());
  auto at = script.find(facts_placeholder);
  if (at != std::string::npos) script.replace(at, facts_placeholder.size(), shell::dump_compact(facts_json(facts)));
  return script;
}

std::optional<std::string> language_tag(std::string_view posix_locale) {
  // The name is cut at the first '.' or '@': "sr_RS@latin" gives "sr-RS", "C.UTF-8" reduces to C
  // and gives none, ".UTF-8" leaves nothing.
  auto name = posix_locale.substr(0, posix_locale.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return std::nullopt;
  std::string tag(name);
  for (char& c : tag)
    if (c == '_') c = '-';
  return tag;
}

std::optional<std::string> locale() {
  // The first non-empty variable decides even when it names C, so LC_ALL=C hides a LANG of de_DE.
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value && *value) return language_tag(value);
  }
  return std::nullopt;
}

Result<std::string> hostname() {
  // The buffer starts zeroed and one byte is held back from gethostname, so the name stays
  // terminated even when truncated.
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return last_os_error();
  return std::string(name);
}

}  // namespace os_plugin::desktop
