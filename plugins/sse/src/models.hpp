#pragma once
// The plug-in's records: the "config" argument of start_sse and the event
// message sent to the page.

#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "shell/json_read.hpp"

namespace sse {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct SseConfig {
  std::string url;
  std::optional<HeaderList> headers;
};

struct SseEvent {
  std::string event;
  std::string data;
  std::optional<std::string> id;

  // One compact JSON object with the keys "event", "data", "id" in that order.
  std::string to_json_text() const;
};

// Appends `text` as a JSON string literal; ill-formed UTF-8 becomes U+FFFD.
void append_json_string(std::string& out, std::string_view text);

}  // namespace sse

template <>
struct shell::Record<sse::SseConfig> {
  static constexpr std::string_view name = "SseConfig";
  static constexpr auto fields = std::tuple{
      shell::field("url", &sse::SseConfig::url),
      shell::field("headers", &sse::SseConfig::headers),
  };
};
