// The shell's reader of a page call. A text reads as a value exactly when it
// is one valid JSON text nested no deeper than the page limit, and then as
// that value; a valid text nested deeper is refused as too deep, any other
// text as no JSON value. What reads writes out again as the same value.
//
// The call's shape, origin stamp and labels are read by the GTK layer and by
// the page bridge each on their own today; once both hand a call to one
// shared reader in the shell, that reader's checks join this target.
//
// Input: the text of one call.
#include <string>

#include "fuzz_check.hpp"
#include "json_reference.hpp"
#include "shell/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto shape = fuzz::json_shape(text);
  const auto value = shell::parse_page_json(text);
  const auto shown = [&] { return fuzz::printable(text) + " -> " + (value ? shell::dump_compact(*value) : value.error()); };

  if (!shape.valid) {
    // The depth test comes first, so a broken text may be refused either way.
    FUZZ_CHECK(!value, shown());
    FUZZ_CHECK(value.error() == "not a JSON value" || value.error() == "JSON nested deeper than 256 levels", shown());
    if (text.find('\0') != std::string_view::npos) FUZZ_CHECK(value.error() == "not a JSON value", shown());
    return 0;
  }
  if (shape.depth > shell::max_page_json_depth) {
    FUZZ_CHECK(!value && value.error() == "JSON nested deeper than 256 levels", shown());
    return 0;
  }
  FUZZ_CHECK(value, shown());
  FUZZ_CHECK(*value == shell::Json::parse(text), shown());
  FUZZ_CHECK(*value == shell::Json::parse(shell::dump_compact(*value)), shown());
  return 0;
}
