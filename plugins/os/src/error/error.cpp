#include "error/error.hpp"

#include <cerrno>

namespace os_plugin {

// Wraps the current errno as a generic-category error code, so Error::display gives the system's
// message text.
base::Unexpected<Error> last_os_error() { return {Error{std::error_code(errno, std::generic_category())}}; }

}  // namespace os_plugin
