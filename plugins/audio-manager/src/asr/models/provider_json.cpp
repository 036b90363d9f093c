#include "asr/models/provider_json.hpp"

#include <algorithm>
#include <exception>

namespace audio_manager::asr {

base::Result<shell::Json> parse_provider_json(std::span<const std::uint8_t> text) {
  // The parser takes a NUL byte for the end of the text and would never read
  // what follows; no JSON text holds one raw, not even inside a string.
  if (auto nul = std::find(text.begin(), text.end(), std::uint8_t{0}); nul != text.end()) {
    const auto byte = static_cast<std::size_t>(nul - text.begin()) + 1;
    return base::fail(shell::Json::parse_error::create(101, byte, "NUL byte in JSON text", nullptr).what());
  }
  bool too_deep = false;
  auto limit_depth = [&](int depth, shell::Json::parse_event_t event, shell::Json&) {
    bool opens = event == shell::Json::parse_event_t::object_start || event == shell::Json::parse_event_t::array_start;
    if (opens && static_cast<std::size_t>(depth) >= provider_json_depth_limit) too_deep = true;
    return !too_deep;
  };
  try {
    auto value = shell::Json::parse(text.begin(), text.end(), limit_depth);
    if (too_deep) return base::fail("recursion limit exceeded");
    return value;
  } catch (const std::exception& e) {
    return base::fail(std::string(e.what()));
  }
}

}  // namespace audio_manager::asr
