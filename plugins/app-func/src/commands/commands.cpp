/*
 * Shell command handlers for app-func. Each reads its arguments, fetches the Layers state
 * registered on the app, and delegates to desktop::screen_shot or the MAC address lookup. answer
 * turns a Result<std::string> into a shell answer: the error's display text on failure, else the
 * string wrapped as JSON.
 */
#include "commands/commands.hpp"

#include "app_func/plugin.hpp"
#include "desktop/desktop.hpp"
#include "base/print_line.hpp"
#include "shell/debug_text.hpp"

namespace app_func::commands {

namespace {

// The string goes into shell::Json as it is.
shell::Answer answer(Result<std::string> result) {
  if (!result) return base::fail(result.error().display());
  return shell::Json(std::move(*result));
}

const char* not_set_up = "the plug-in's setup step has not run";

}  // namespace

shell::Answer screen_shot(const shell::Invocation& invocation) {
  auto quality = invocation.arg<std::optional<std::uint8_t>>("quality");
  if (!quality) return base::fail(std::move(quality).error());
  auto format = invocation.arg<std::optional<std::string>>("format");
  if (!format) return base::fail(std::move(format).error());

  // Logs the parsed arguments to stdout before any capture starts.
  base::print_line(stdout, "quality: " + shell::debug_text(*quality) + ", format: " + shell::debug_text(*format));
  auto layers = invocation.app().state<Layers>();
  // Missing state or a missing screen layer both give the not-set-up error.
  if (!layers || !layers->screen) return answer(custom_error(not_set_up));
  return answer(desktop::screen_shot(*layers->screen, *quality, *format));
}

shell::Answer get_mac_address(const shell::Invocation& invocation) {
  auto layers = invocation.app().state<Layers>();
  if (!layers || !layers->mac) return answer(custom_error(not_set_up));
  return answer(mac_address(*layers->mac));
}

// Each byte gives two upper-case hex digits, high nibble first, e.g. {0x0a, 0xff} gives "0A:FF";
// an empty address gives "".
std::string mac_text(const platform::MacAddress& address) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string text;
  for (std::size_t i = 0; i < address.size(); ++i) {
    if (i) text += ':';
    text += hex[address[i] >> 4];
    text += hex[address[i] & 0xf];
  }
  return text;
}

// A failed lookup passes its text on, and a lookup that succeeds but finds nothing gives its own
// error.
Result<std::string> mac_address(const platform::MacAddressLookup& lookup) {
  auto found = lookup.first_mac_address();
  if (!found) return custom_error(found.error());
  if (!*found) return custom_error("No MAC address found");
  return mac_text((*found)->address);
}

}  // namespace app_func::commands
