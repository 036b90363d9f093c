#pragma once

#include <string>

#include "error/error.hpp"
#include "platform/mac_address.hpp"
#include "shell/invocation.hpp"

namespace app_func::commands {

// "quality": optional u8, "format": optional text.
shell::Answer screen_shot(const shell::Invocation& invocation);
// No arguments.
shell::Answer get_mac_address(const shell::Invocation& invocation);

// Six bytes as upper-case hexadecimal pairs joined by ":".
std::string mac_text(const platform::MacAddress& address);
Result<std::string> mac_address(const platform::MacAddressLookup& lookup);

}  // namespace app_func::commands
