/*
 * Turns event-stream bytes into events incrementally. feed drops a leading byte-order mark, then
 * splits the input into lines ending in LF, CR or CRLF. A line whose end has not arrived yet is
 * kept in partial_ until a later feed completes it. take_line checks each whole line and hands its
 * field to process_field, and an empty line makes dispatch emit the event built so far. The first
 * failure is stored in failure_, and every later feed call returns that same failure.
 */
#include "event_stream_parser.hpp"

#include <algorithm>
#include <cstring>

namespace sse {

namespace {

// Compared with the first bytes of the stream; a full match is dropped and any mismatch leaves
// those bytes as text.
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// Returns the index of the first CR or LF at or after `from`, or npos when this chunk holds no
// line end.
std::size_t find_line_end(std::string_view bytes, std::size_t from) {
  for (std::size_t i = from; i < bytes.size(); ++i) {
    if (bytes[i] == '\n' || bytes[i] == '\r') return i;
  }
  return std::string_view::npos;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    // The lead byte fixes how many continuation bytes follow and narrows the range of the second
    // one. For example, 0xE0 needs two more bytes and its second must be at least 0xA0.
    std::size_t extra;
    unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      if (c == 0xE0)
        lo = 0xA0;  // no overlong forms
      else if (c == 0xED)
        hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      if (c == 0xF0)
        lo = 0x90;
      else if (c == 0xF4)
        hi = 0x8F;  // nothing above U+10FFFF
    } else {
      // Stray continuation bytes, 0xC0/0xC1 and leads above 0xF4 can never start a valid sequence.
      return false;
    }
    // The sequence needs extra+1 bytes from p, so fewer than that remaining means it was cut off.
    if (static_cast<std::size_t>(end - p) <= extra) return false;
    if (p[1] < lo || p[1] > hi) return false;
    // The second byte was already range-checked; the rest only need the 10xxxxxx continuation
    // pattern.
    for (std::size_t i = 2; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
    }
    p += extra + 1;
  }
  return true;
}

base::Status EventStreamParser::feed(std::string_view bytes, std::vector<StreamEvent>& out) {
  // A failed parser refuses all input, so a caller cannot resume after a refused line.
  if (!failure_.empty()) return base::fail(failure_);

  // The byte-order mark may itself arrive split over several feeds: hold its
  // prefix back until it is known whether the stream starts with it.
  std::string head;
  if (bom_checked_ < byte_order_mark.size()) {
    // held counts how many mark bytes were matched in earlier feeds and are not in `bytes`.
    const std::size_t held = bom_checked_;
    std::size_t matched = 0;
    while (matched < bytes.size() && bom_checked_ < byte_order_mark.size() &&
           bytes[matched] == byte_order_mark[bom_checked_]) {
      ++matched;
      ++bom_checked_;
    }
    if (bom_checked_ == byte_order_mark.size()) {
      bytes.remove_prefix(matched);
    } else if (matched == bytes.size()) {
      // Every byte so far matches a prefix of the mark, so it is still undecided; nothing is
      // parsed yet. This also covers an empty feed.
      return {};
    } else {
      // Not a byte-order mark: the bytes held back so far are ordinary text.
      head.assign(byte_order_mark.substr(0, held));
      head.append(bytes);
      bom_checked_ = byte_order_mark.size();
      bytes = head;
    }
  }

  std::size_t pos = 0;
  // The previous feed ended with a CR, so an LF at the start here completes that CRLF and must not
  // count as an empty line, which would dispatch an event.
  if (after_cr_ && !bytes.empty()) {
    if (bytes.front() == '\n') pos = 1;
    after_cr_ = false;
  }
  while (pos < bytes.size()) {
    auto end = find_line_end(bytes, pos);
    // No line end in the rest of the chunk: keep it for the next feed, subject to the same length
    // limit.
    if (end == std::string_view::npos) return take_partial(bytes.substr(pos));

    base::Status taken;
    if (partial_.empty()) {
      // A line of exactly max_line bytes is still accepted; only a longer one fails.
      if (end - pos > limits_.max_line) {
        failure_ = "event stream line longer than " + std::to_string(limits_.max_line) + " bytes";
        return base::fail(failure_);
      }
      taken = take_line(bytes.substr(pos, end - pos), out);
    } else {
      // Completes the held partial line with this chunk's head before parsing it, so the limit
      // covers the joined length.
      auto status = take_partial(bytes.substr(pos, end - pos));
      if (!status) return status;
      taken = take_line(partial_, out);
      partial_.clear();
    }
    if (!taken) return taken;

    // A CR directly followed by LF is one terminator. A CR at the very end of the chunk sets
    // after_cr_ so the next feed can make that same decision.
    if (bytes[end] == '\r') {
      if (end + 1 < bytes.size()) {
        if (bytes[end + 1] == '\n') ++end;
      } else {
        after_cr_ = true;
      }
    }
    pos = end + 1;
  }
  return {};
}

base::Status EventStreamParser::take_partial(std::string_view bytes) {
  // On failure the buffer is freed as well as cleared, since the parser will never use it again.
  if (partial_.size() + bytes.size() > limits_.max_line) {
    failure_ = "event stream line longer than " + std::to_string(limits_.max_line) + " bytes";
    partial_.clear();
    partial_.shrink_to_fit();
    return base::fail(failure_);
  }
  partial_.append(bytes);
  return {};
}

base::Status EventStreamParser::take_line(std::string_view line, std::vector<StreamEvent>& out) {
  if (!is_valid_utf8(line)) {
    failure_ = "invalid UTF-8 in event stream";
    return base::fail(failure_);
  }
  // A blank line ends an event: its fields are dispatched.
  if (line.empty()) {
    dispatch(out);
    return {};
  }
  // A line starting with a colon is a comment.
  if (line.front() == ':') return {};

  auto colon = line.find(':');
  // Without a colon the whole line is the field name and the value is empty. For "data: x" the
  // name is "data" and the value is "x": one space after the colon is dropped.
  std::string_view name = line.substr(0, colon);
  std::string_view value;
  if (colon != std::string_view::npos) {
    value = line.substr(colon + 1);
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  }
  // The +1 counts the newline process_field appends, so data_ never exceeds max_data.
  if (name == "data" && data_.size() + value.size() + 1 > limits_.max_data) {
    failure_ = "event data longer than " + std::to_string(limits_.max_data) + " bytes";
    return base::fail(failure_);
  }
  process_field(name, value);
  return {};
}

void EventStreamParser::process_field(std::string_view name, std::string_view value) {
  if (name == "event") {
    event_type_.assign(value);
  } else if (name == "data") {
    data_.append(value);
    data_.push_back('\n');
  } else if (name == "id") {
    // An id containing a NUL byte is ignored and the previous id is kept.
    if (value.find('\0') == std::string_view::npos) last_event_id_.assign(value);
  }
  // "retry" and unknown fields are ignored.
}

// Each data line left a trailing newline, and the last one is removed here. For example, "data: a"
// and "data: b" give data_ "a\nb\n", and the event carries "a\nb". With no data lines nothing is
// emitted. The type resets after every blank line, but the last event id persists.
void EventStreamParser::dispatch(std::vector<StreamEvent>& out) {
  if (!data_.empty()) data_.pop_back();
  if (!data_.empty()) {
    out.push_back(
        {event_type_.empty() ? std::string("message") : std::move(event_type_), std::move(data_), last_event_id_});
  }
  data_.clear();
  event_type_.clear();
}

}  // namespace sse
