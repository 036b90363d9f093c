#include "shell/answer_parts.hpp"

#include <charconv>

namespace shell {

std::size_t AnswerParts::part_end(const std::string& text, std::size_t at) const {
  if (text.size() - at <= part_bytes_) return text.size();
  const std::size_t full = at + part_bytes_;
  // Back to the first byte of the character that `full` falls in: at most
  // three bytes, since no character is longer; text that is not UTF-8 there
  // is cut where it stands.
  for (std::size_t end = full; end > at && end + 3 >= full; --end)
    if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80) return end;
  return full;
}

std::string AnswerParts::start(JsonText text) {
  const std::uint64_t key = ++last_;
  const std::size_t end = part_end(text.text(), 0);
  std::string reply = "+" + std::to_string(key) + "\n";
  reply.append(text.text(), 0, end);
  held_.emplace(key, Held{std::move(text), end});
  return reply;
}

base::Result<std::string> AnswerParts::next(std::string_view key) {
  std::uint64_t number = 0;
  auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), number);
  auto it = error == std::errc{} && end == key.data() + key.size() ? held_.find(number) : held_.end();
  if (it == held_.end()) return base::fail("no answer " + std::string(key) + " is waiting to be read");
  const std::string& text = it->second.text.text();
  const std::size_t at = it->second.sent;
  const std::size_t part = part_end(text, at);
  const bool last = part == text.size();
  std::string reply(last ? "=" : "+");
  reply.append(text, at, part - at);
  if (last)
    held_.erase(it);
  else
    it->second.sent = part;
  return reply;
}

}  // namespace shell
