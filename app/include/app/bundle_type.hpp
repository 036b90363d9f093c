#pragma once
// The package format a program is linked for, which `plugin:app|bundle_type`
// reports to the page. It is fixed when the executable is linked: each program
// that links the desktop shell links exactly one of the objects in
// app/src/bundle/, so packaging links one more executable and rebuilds nothing.

#include <optional>
#include <string_view>

namespace app {

// "deb" for the program in the Debian package; none for the program run from
// the build tree.
std::optional<std::string_view> bundle_type();

}  // namespace app
