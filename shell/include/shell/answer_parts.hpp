#pragma once
// Long answers reach the page in parts, each handed over when the page asks
// for it, so that the window's thread serves other work between them and
// never holds a whole long answer as one string of the page's engine.
//
// The reply to the call is "+KEY\n" and the first part; the page then asks
// for KEY's next part until it gets the last: "+PART" while more follow,
// "=PART" for the last. Parts end on UTF-8 character boundaries.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "shell/invocation.hpp"

namespace shell {

class AnswerParts {
 public:
  static constexpr std::size_t default_part_bytes = std::size_t{1} << 20;

  explicit AnswerParts(std::size_t part_bytes = default_part_bytes) : part_bytes_(part_bytes) {}

  // Whether `text` goes in parts.
  bool long_answer(const JsonText& text) const { return text.text().size() > part_bytes_; }
  // The reply for a long answer; the rest of it is held until asked for.
  std::string start(JsonText text);
  // The next part of answer `key`; the answer is let go with its last part.
  base::Result<std::string> next(std::string_view key);
  // Lets every held answer go (the page that would ask for them has gone).
  void clear() { held_.clear(); }
  std::size_t held() const { return held_.size(); }

 private:
  struct Held {
    JsonText text;
    std::size_t sent = 0;
  };
  // The end of the part from `at`: at most part_bytes_ on, not inside a character.
  std::size_t part_end(const std::string& text, std::size_t at) const;

  std::size_t part_bytes_;
  std::map<std::uint64_t, Held> held_;
  std::uint64_t last_ = 0;
};

}  // namespace shell
