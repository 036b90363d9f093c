// Linked into the program that the Debian package installs.
#include "app/bundle_type.hpp"

namespace app {

std::optional<std::string_view> bundle_type() { return "deb"; }

}  // namespace app
