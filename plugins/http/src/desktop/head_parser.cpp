/*
 * Reads response head lines as a small state machine and decides what happens at a redirect.
 * on_line strips the line break and sends status lines to start_head, the blank line to end_head
 * and others to header; once the state leaves reading, later lines are ignored until
 * follow_redirect rewrites the request for the next hop and sets it reading again. end_head keeps
 * informational heads reading, refuses a redirect past the limit, with a bad target or outside the
 * scope, and otherwise ends with a final head carrying the hop's URL.
 */
#include "desktop/head_parser.hpp"

#include <cstdlib>

#include "desktop/header_name.hpp"

namespace http_plugin {

namespace {

// Only spaces and tabs are cut in front, line breaks too at the end: "  a b \r\n" gives "a b",
// all-blank text gives empty.
std::string_view trim(std::string_view text) {
  auto begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  auto end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

}  // namespace

HeadParser::HeadParser(PreparedRequest request, config::UrlScope scope)
    : request_(std::move(request)), scope_(std::move(scope)) {}

HeadParser::State HeadParser::on_line(std::string_view line) {
  // refused and final ignore every line; redirect waits for follow_redirect.
  if (state_ != State::reading) return state_;
  auto end = line.find_last_not_of("\r\n");
  // A line of only CR LF becomes empty, which ends the head.
  line = end == std::string_view::npos ? std::string_view{} : line.substr(0, end + 1);
  if (line.starts_with("HTTP/"))
    start_head(line);
  else if (line.empty())
    state_ = end_head();
  else
    header(line);
  return state_;
}

void HeadParser::start_head(std::string_view status_line) {
  // Each status line starts a fresh head, so an informational head's headers never reach the final
  // one.
  head_ = {};
  location_.reset();
  sets_cookies_ = false;
  auto code_at = status_line.find(' ');
  if (code_at == std::string_view::npos) return;
  auto rest = status_line.substr(code_at + 1);
  auto reason_at = rest.find(' ');
  // "HTTP/1.1 404 Not Found" gives 404 and "Not Found"; a code that is not a number gives 0, which
  // end_head treats as informational.
  head_.status = std::strtol(std::string(rest.substr(0, reason_at)).c_str(), nullptr, 10);
  if (reason_at != std::string_view::npos) head_.status_text = std::string(trim(rest.substr(reason_at + 1)));
}

void HeadParser::header(std::string_view line) {
  // A folded line continues the header before it.
  if ((line.front() == ' ' || line.front() == '\t') && !head_.headers.empty()) {
    head_.headers.back().second += " ";
    head_.headers.back().second += trim(line);
    return;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return;
  std::string name(trim(line.substr(0, colon)));
  auto lower_name = lower(name);
  std::string value(trim(line.substr(colon + 1)));
  if (lower_name == "set-cookie") sets_cookies_ = true;
  // Only the first Location counts.
  if (lower_name == "location" && !location_) location_ = value;
  head_.headers.emplace_back(std::move(name), std::move(value));
}

HeadParser::State HeadParser::end_head() {
  if (head_.status < 200) return State::reading;  // informational
  // With max_redirections 0, or no Location, a redirect status is handed on as the final head.
  if (request_.max_redirections > 0 && is_redirect_status(head_.status) && location_) {
    // With a limit of 3, three redirects are followed and a fourth is refused.
    if (redirects_ >= request_.max_redirections) {
      failure_ = "too many redirects";
      return State::refused;
    }
    // A relative Location resolves against the current hop's URL.
    auto next = canonical_url(*location_, &request_.url);
    if (!next) {
      failure_ = next.error().message;
      return State::refused;
    }
    if (!scope_.allows(*next)) {
      failure_ = url_not_allowed(*next).error.message;
      return State::refused;
    }
    redirect_to_ = std::move(*next);
    return State::redirect;
  }
  head_.url = request_.url;
  return State::final;
}

void HeadParser::follow_redirect() {
  if (state_ != State::redirect) return;
  auto status = head_.status;
  auto& method = request_.method;
  // 301 and 302 turn only POST into GET, 303 turns every method but GET and HEAD into GET; other
  // redirects keep method and body.
  if (((status == 301 || status == 302) && method == "POST") ||
      (status == 303 && method != "GET" && method != "HEAD")) {
    method = "GET";
    request_.body.reset();
    std::erase_if(request_.headers, [](const auto& header) { return describes_body(lower(header.first)); });
  }
  // Authorization is dropped whenever the target has another origin.
  if (url_origin(redirect_to_) != url_origin(request_.url))
    std::erase_if(request_.headers, [](const auto& header) { return lower(header.first) == "authorization"; });
  request_.url = std::move(redirect_to_);
  redirect_to_.clear();
  ++redirects_;
  state_ = State::reading;
  // Reset as start_head does, so the next hop's head starts clean.
  head_ = {};
  location_.reset();
  sets_cookies_ = false;
}

}  // namespace http_plugin
