/*
 * Turns an error into the JSON string value sent to the page.
 */
#include "error.hpp"

namespace sse {

shell::Json Error::to_json() const { return shell::Json(display()); }

}  // namespace sse
