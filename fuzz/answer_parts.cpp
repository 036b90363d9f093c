// Long answers handed out in parts (AnswerParts). Answers are started and
// read part by part in an order the input chooses, beside a record of what
// each has handed out. Properties:
// - a reply is "+KEY\n" and the first part, KEY a decimal number never given
//   before; each next part is "+PART" while more follow, "=PART" for the last;
// - the parts of an answer, joined, are its text; a part is at most the part
//   size, and "=" comes exactly when what is left fits in one part;
// - a part of a long answer (longer than one part) is never empty; a short
//   answer's reply holds it whole and its one next part is "=" alone;
// - when the text is well-formed UTF-8, so is every part (parts end on
//   character boundaries), and a part before the last is longer than the part
//   size less four bytes;
// - an answer is held from its start until its last part is read or clear()
//   runs, and held() counts those; a key that names no held answer (never
//   given, finished, cleared, or not a decimal number) is refused with
//   "no answer KEY is waiting to be read". Leading zeros read as the number.
//
// Input: a byte choosing the part size (4 to 67 bytes), then steps, each a
// byte choosing what happens:
//   0: start an answer: two bytes, little-endian, give its length, then its text;
//   1: the next part of an answer given before: a byte chooses which;
//   2: the next part of the key up to the next newline;
//   3: clear().
// Every answer still held is read to its end at last.
#include <map>
#include <iterator>
#include <set>
#include <string>
#include <utility>

#include "fuzz_check.hpp"
#include "fuzz_input.hpp"
#include "shell/answer_parts.hpp"
#include "utf8.hpp"

namespace {

constexpr std::size_t max_steps = 64;

struct Given {
  std::string text;
  std::string read;  // the parts handed out so far, joined
};

class Checker {
 public:
  Checker(std::size_t part_bytes, std::string_view input)
      : parts_(part_bytes), part_bytes_(part_bytes), input_(input) {}

  void start(std::string text) {
    const bool long_answer = parts_.long_answer(shell::JsonText(text));
    FUZZ_CHECK(long_answer == (text.size() > part_bytes_), shown());
    const std::string reply = parts_.start(shell::JsonText(text));
    const auto line = reply.find('\n');
    FUZZ_CHECK(reply.starts_with('+') && line != std::string::npos, shown() + "\nreply " + fuzz::printable(reply));
    const std::string key = reply.substr(1, line - 1);
    FUZZ_CHECK(!key.empty() && key.find_first_not_of("0123456789") == std::string::npos && key[0] != '0',
               shown() + "\nkey " + fuzz::printable(key));
    FUZZ_CHECK(given_.insert(key).second, shown() + "\nkey given twice: " + key);
    const std::string part = reply.substr(line + 1);
    if (long_answer) {
      check_part(text, 0, part, false);
    } else {
      FUZZ_CHECK(part == text, shown() + "\nshort answer's reply " + fuzz::printable(reply));
    }
    held_[key] = {std::move(text), part};
    check_held();
  }

  // The next part of the answer given `which`-th (modulo those given).
  void next_of_given(std::size_t which) {
    if (given_.empty()) return;
    auto it = given_.begin();
    std::advance(it, static_cast<std::ptrdiff_t>(which % given_.size()));
    next(*it);
  }

  void next(std::string_view key) {
    const auto part = parts_.next(key);
    const auto held = held_.find(number(key));
    const auto shown_next = [&] {
      return shown() + "\nkey " + fuzz::printable(key) + " -> " +
             fuzz::printable(part ? *part : "error " + part.error());
    };
    if (held == held_.end()) {
      FUZZ_CHECK(!part && part.error() == "no answer " + std::string(key) + " is waiting to be read", shown_next());
      return;
    }
    FUZZ_CHECK(part && !part->empty() && (part->front() == '+' || part->front() == '='), shown_next());
    auto& [text, read] = held->second;
    const bool last = part->front() == '=';
    const std::string_view piece = std::string_view(*part).substr(1);
    if (text.size() > part_bytes_) {
      check_part(text, read.size(), piece, last);
    } else {
      FUZZ_CHECK(*part == "=", shown_next());  // the reply held it all
    }
    read += piece;
    if (last) {
      FUZZ_CHECK(read == text, shown_next() + "\njoined " + fuzz::printable(read) + "\ntext " + fuzz::printable(text));
      held_.erase(held);
    }
    check_held();
  }

  void clear() {
    parts_.clear();
    held_.clear();
    check_held();
  }

  // Reads every answer still held to its end.
  void finish() {
    while (!held_.empty()) {
      const std::string key = held_.begin()->first;
      const std::size_t most = held_.begin()->second.text.size() + 1;
      for (std::size_t n = 0; held_.contains(key); ++n) {
        FUZZ_CHECK(n <= most, shown() + "\nanswer " + key + " does not end");
        next(key);
      }
    }
  }

 private:
  // The key of a held answer that `key` names, or "" (which names none).
  static std::string number(std::string_view key) {
    if (key.empty() || key.find_first_not_of("0123456789") != std::string_view::npos) return {};
    const auto digits = key.find_first_not_of('0');
    return digits == std::string_view::npos ? std::string("0") : std::string(key.substr(digits));
  }

  // A part of a long answer handed out after `at` bytes.
  void check_part(const std::string& text, std::size_t at, std::string_view part, bool last) const {
    const auto shown_part = [&] {
      return shown() + "\ntext " + fuzz::printable(text) + "\npart from " + std::to_string(at) + ": " +
             fuzz::printable(part) + (last ? " (last)" : "");
    };
    FUZZ_CHECK(!part.empty() && part.size() <= part_bytes_, shown_part());
    FUZZ_CHECK(std::string_view(text).substr(at, part.size()) == part, shown_part());
    FUZZ_CHECK(last == (text.size() - at <= part_bytes_), shown_part());
    if (fuzz::is_well_formed_utf8(text)) {
      FUZZ_CHECK(fuzz::is_well_formed_utf8(part), shown_part());
      if (!last) FUZZ_CHECK(part.size() + 4 > part_bytes_, shown_part());
    }
  }

  void check_held() const {
    FUZZ_CHECK(parts_.held() == held_.size(),
               shown() + "\nheld " + std::to_string(parts_.held()) + ", expected " + std::to_string(held_.size()));
  }

  std::string shown() const { return "input " + fuzz::printable(input_); }

  shell::AnswerParts parts_;
  std::size_t part_bytes_;
  std::string_view input_;
  std::set<std::string> given_;
  std::map<std::string, Given> held_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  Checker checker(4 + input.byte() % 64, std::string_view(reinterpret_cast<const char*>(data), size));
  for (std::size_t step = 0; step < max_steps; ++step) {
    if (input.empty()) break;
    switch (input.byte() % 4) {
      case 0: {
        const std::size_t length = input.byte() | std::size_t{input.byte()} << 8;
        checker.start(std::string(input.bytes(length)));
        break;
      }
      case 1:
        checker.next_of_given(input.byte());
        break;
      case 2:
        checker.next(input.text_until('\n'));
        break;
      case 3:
        checker.clear();
        break;
    }
  }
  checker.finish();
  return 0;
}
