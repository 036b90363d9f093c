#pragma once
// The HTTP client side of one event stream: performs the request and yields
// the stream's items one at a time. The Beast implementation lives in
// event_stream_reader.cpp.

#include <boost/asio/any_io_executor.hpp>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "event_stream_parser.hpp"
#include "http_request.hpp"
#include "shell/runtime.hpp"

namespace sse {

struct StreamOpened {};
struct StreamFailed {
  std::string text;
};
using StreamItem = std::variant<StreamOpened, StreamEvent, StreamFailed>;

class EventStreamReader {
 public:
  virtual ~EventStreamReader() = default;

  // The next item if one is already at hand; never waits.
  virtual std::optional<StreamItem> try_next() = 0;

  // Performs I/O until try_next has an item. Never throws. Every way the
  // stream can end, cancellation of this wait included, yields one
  // StreamFailed item, after which the reader yields nothing more.
  virtual shell::Task<> wait_for_item() = 0;
};

// Redirects followed before the stream fails.
inline constexpr int max_redirects = 10;

// A reader that requests `request` with "Accept: text/event-stream" added after
// the caller's headers. Nothing is sent before the first wait_for_item.
std::unique_ptr<EventStreamReader> make_event_stream_reader(HttpRequest request);

}  // namespace sse
