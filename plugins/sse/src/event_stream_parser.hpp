#pragma once
// Incremental reader of the text/event-stream format: bytes go in as they
// arrive, dispatched events come out. No I/O.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace sse {

struct StreamEvent {
  std::string event;
  std::string data;
  std::string id;

  friend bool operator==(const StreamEvent&, const StreamEvent&) = default;
};

class EventStreamParser {
 public:
  // Bounds on what one line, and one event's data, may hold before the stream
  // is refused; without them a server could grow memory without end.
  struct Limits {
    std::size_t max_line = std::size_t{1} << 20;
    std::size_t max_data = std::size_t{16} << 20;
  };

  EventStreamParser() : EventStreamParser(Limits{}) {}
  explicit EventStreamParser(Limits limits) : limits_(limits) {}

  // Parses `bytes` and appends every event dispatched by them to `out`. After
  // a failure the parser stays failed and every later call fails the same way.
  base::Status feed(std::string_view bytes, std::vector<StreamEvent>& out);

 private:
  base::Status take_line(std::string_view line, std::vector<StreamEvent>& out);
  base::Status take_partial(std::string_view bytes);
  void process_field(std::string_view name, std::string_view value);
  void dispatch(std::vector<StreamEvent>& out);

  Limits limits_;
  std::string partial_;          // bytes of a line whose end has not arrived yet
  std::size_t bom_checked_ = 0;  // leading bytes compared with the byte-order mark
  bool after_cr_ = false;        // the previous feed ended in CR; a leading LF belongs to it
  std::string failure_;

  std::string event_type_;
  std::string data_;
  std::string last_event_id_;
};

// True when `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

}  // namespace sse
