// The event-stream parser. A stream read whole, in chunks of random sizes
// (empty ones too) and byte by byte gives the same events and the same
// failure; every event carries a name and data, its fields are well-formed
// UTF-8, and neither its name nor its id holds a line break.
//
// Input: one byte choosing the limits (high bit set: lines and data of a few
// dozen bytes, so the limits are reached), four bytes seeding the chunk
// sizes, then the stream.
#include <string>
#include <vector>

#include "event_stream_parser.hpp"
#include "fuzz_check.hpp"
#include "fuzz_input.hpp"
#include "utf8.hpp"

namespace {

struct Outcome {
  std::vector<sse::StreamEvent> events;
  std::string failure;
};

std::string describe(const Outcome& outcome) {
  std::string text = std::to_string(outcome.events.size()) + " events, failure \"" + outcome.failure + "\"";
  for (const auto& e : outcome.events)
    text += "\n  " + fuzz::printable(e.event) + " | " + fuzz::printable(e.data) + " | " + fuzz::printable(e.id);
  return text;
}

// Feeds `stream` in pieces whose sizes `next_size` chooses, until it is used
// up or the parser fails.
template <class NextSize>
Outcome read(sse::EventStreamParser::Limits limits, std::string_view stream, NextSize next_size) {
  sse::EventStreamParser parser(limits);
  Outcome outcome;
  for (;;) {
    auto piece = stream.substr(0, next_size());
    auto fed = parser.feed(piece, outcome.events);
    if (!fed) {
      outcome.failure = fed.error();
      // A failed parser stays failed, with the same text.
      std::vector<sse::StreamEvent> after;
      auto again = parser.feed("data: x\n\n", after);
      FUZZ_CHECK(!again && again.error() == outcome.failure && after.empty(), outcome.failure);
      break;
    }
    stream.remove_prefix(piece.size());
    if (stream.empty()) break;
  }
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const std::uint8_t limits_choice = input.byte();
  fuzz::Choices chunks(input.word());
  const std::string_view stream = input.rest();

  sse::EventStreamParser::Limits limits;
  if (limits_choice & 0x80) {
    limits.max_line = 1 + (limits_choice & 0x3F);
    limits.max_data = 1 + (limits_choice & 0x3F) * 3;
  }

  const Outcome whole = read(limits, stream, [&] { return stream.size(); });
  const Outcome chunked = read(limits, stream, [&] { return chunks.below(chunks.below(4) == 0 ? 64 : 6); });
  const Outcome bytewise = read(limits, stream, [] { return std::size_t{1}; });

  FUZZ_CHECK(chunked.events == whole.events && chunked.failure == whole.failure,
             "whole: " + describe(whole) + "\nchunked: " + describe(chunked));
  FUZZ_CHECK(bytewise.events == whole.events && bytewise.failure == whole.failure,
             "whole: " + describe(whole) + "\nbyte by byte: " + describe(bytewise));

  for (const auto& e : whole.events) {
    FUZZ_CHECK(!e.event.empty() && !e.data.empty(), describe(whole));
    FUZZ_CHECK(fuzz::is_well_formed_utf8(e.event) && fuzz::is_well_formed_utf8(e.data) &&
                   fuzz::is_well_formed_utf8(e.id),
               describe(whole));
    FUZZ_CHECK(e.event.find_first_of("\r\n") == std::string::npos && e.id.find_first_of("\r\n") == std::string::npos,
               describe(whole));
    FUZZ_CHECK(e.data.find('\r') == std::string::npos && e.id.find('\0') == std::string::npos, describe(whole));
    FUZZ_CHECK(e.data.size() <= limits.max_data, describe(whole));
  }
  return 0;
}
