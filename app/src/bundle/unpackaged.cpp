// Linked into the programs that run from the build tree.
#include "app/bundle_type.hpp"

namespace app {

std::optional<std::string_view> bundle_type() { return std::nullopt; }

}  // namespace app
