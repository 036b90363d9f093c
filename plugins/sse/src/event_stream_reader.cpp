/*
 * Runs one HTTP/1.1 event-stream request over Beast as a three-phase state machine: idle, open,
 * done. The first wait_for_item connects and sends the GET. It reads response heads past interim
 * responses, follows up to max_redirects redirects and checks the status and Content-Type, then
 * queues StreamOpened. ResponseParser feeds body bytes straight into EventStreamParser, which
 * appends to parsed_. take_parsed then moves those events into items_, the queue that try_next
 * drains. Each ending goes through finish, which queues one StreamFailed, moves to done and drops
 * the connection.
 */
#include "event_stream_reader.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/url/parse.hpp>
#include <deque>

#include "http_transport.hpp"

namespace sse {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using boost::system::error_code;

namespace {

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t read_chunk = 16384;
// Upper bound on response bytes buffered but not yet consumed by the HTTP parser.
constexpr std::size_t max_unparsed = std::size_t{1} << 20;

// ASCII-only case folding, so it does not depend on the locale.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Compares only the media type before any parameters, so " TEXT/Event-Stream; charset=utf-8"
// matches.
bool is_event_stream_type(std::string_view content_type) {
  auto media = trim(content_type.substr(0, content_type.find(';')));
  return iequals(media, "text/event-stream");
}

// The received header value in double quotes, with every byte that is not
// printable ASCII written as an escape.
std::string quoted_header_value(std::string_view value) {
  // For example, a value holding a tab and a quote, `a\t"b`, becomes "a\x09\"b" with its
  // surrounding quotes.
  constexpr char hex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char ch : value) {
    auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c >= 0x20 && c < 0x7F) {
      out += ch;
    } else {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  out += '"';
  return out;
}

// Builds the status line text, for example 404 gives "404 Not Found". A code with no reason phrase
// in Beast's table gets "<unknown status code>" after the number.
std::string status_text(unsigned code) {
  auto reason = http::obsolete_reason(http::int_to_status(code));
  std::string text = std::to_string(code) + " ";
  if (reason == "<unknown-status>")
    text += "<unknown status code>";
  else
    text.append(reason.data(), reason.size());
  return text;
}

// 101 is left out: it is a final switch of protocol, not a preliminary response, so it fails the
// status check.
bool is_interim(unsigned code) { return code >= 100 && code < 200 && code != 101; }

// Other 3xx codes are not followed and are then refused as a non-200 status.
bool is_redirect(unsigned code) { return code == 301 || code == 302 || code == 303 || code == 307 || code == 308; }

bool same_origin(const boost::urls::url& a, const boost::urls::url& b) {
  auto port = [](const boost::urls::url& u) { return u.has_port() ? u.port_number() : default_port(u.scheme()); };
  return a.scheme() == b.scheme() && a.encoded_host() == b.encoded_host() && port(a) == port(b);
}

// Credentials a redirect to another origin must not carry along.
bool is_sensitive_header(std::string_view name) {
  return iequals(name, "authorization") || iequals(name, "cookie") || iequals(name, "proxy-authorization");
}

// An HTTP/1.1 response parser that hands body bytes straight to the
// event-stream parser, without keeping the body.
class ResponseParser final : public http::basic_parser<false> {
 public:
  ResponseParser(EventStreamParser& events, std::vector<StreamEvent>& out) : events_(events), out_(out) {
    // The event stream's body has no natural end, so Beast's body limit is lifted;
    // EventStreamParser's own limits bound memory instead.
    body_limit(boost::none);
  }

  unsigned status() const { return status_; }
  const std::optional<std::string>& content_type() const { return content_type_; }
  const std::optional<std::string>& location() const { return location_; }
  const std::string& body_failure() const { return body_failure_; }

 private:
  void on_request_impl(http::verb, boost::beast::string_view, boost::beast::string_view, int, error_code&) override {}
  void on_response_impl(int code, boost::beast::string_view, int, error_code&) override {
    status_ = static_cast<unsigned>(code);
  }
  void on_field_impl(http::field f, boost::beast::string_view, boost::beast::string_view value, error_code&) override {
    // Only the first Content-Type and Location fields are kept; repeats are ignored.
    if (f == http::field::content_type && !content_type_)
      content_type_.emplace(value.data(), value.size());
    else if (f == http::field::location && !location_)
      location_.emplace(value.data(), value.size());
  }
  void on_header_impl(error_code&) override {}
  void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) override {}
  // Claims every byte as consumed, because the event parser keeps any incomplete line itself.
  std::size_t on_body_impl(boost::beast::string_view body, error_code& ec) override {
    take_body(body, ec);
    return body.size();
  }
  void on_chunk_header_impl(std::uint64_t, boost::beast::string_view, error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, boost::beast::string_view body, error_code& ec) override {
    take_body(body, ec);
    return body.size();
  }
  void on_finish_impl(error_code&) override {}

  void take_body(boost::beast::string_view body, error_code& ec) {
    auto fed = events_.feed(std::string_view(body.data(), body.size()), out_);
    if (!fed) {
      body_failure_ = fed.error();
      // Beast needs an error code to stop. The reader shows body_failure_ in place of this code's
      // message.
      ec = http::error::bad_chunk;  // stops the parser; body_failure_ says why
    }
  }

  EventStreamParser& events_;
  std::vector<StreamEvent>& out_;
  unsigned status_ = 0;
  std::optional<std::string> content_type_;
  std::optional<std::string> location_;
  std::string body_failure_;
};

class BeastEventStreamReader final : public EventStreamReader {
 public:
  explicit BeastEventStreamReader(HttpRequest request) : request_(std::move(request)) {}

  std::optional<StreamItem> try_next() override {
    if (items_.empty()) return std::nullopt;
    StreamItem item = std::move(items_.front());
    items_.pop_front();
    return item;
  }

  // Returns once items_ is non-empty or the phase left open. An exception is turned into the
  // stream's final StreamFailed instead of escaping.
  shell::Task<> wait_for_item() override {
    try {
      if (phase_ == Phase::idle) co_await open();
      while (phase_ == Phase::open && items_.empty()) co_await read_body();
    } catch (const std::exception& e) {
      // Cancellation and exhausted memory land here; either way the stream is over.
      finish(std::string("error reading the stream: ") + e.what());
    }
  }

 private:
  enum class Phase { idle, open, done };

  // Each ending passes through here, so the stream yields exactly one StreamFailed and the reader
  // then stops doing I/O.
  void finish(std::string text) {
    items_.emplace_back(StreamFailed{std::move(text)});
    phase_ = Phase::done;
    transport_.reset();
  }

  // Moves events the parser produced into the item queue, keeping their order.
  void take_parsed() {
    for (auto& event : parsed_) items_.emplace_back(std::move(event));
    parsed_.clear();
  }

  // Each pass is one request. The event parser and response parser are rebuilt so no state leaks
  // from a redirected response. Passes 0 to 9 may follow a redirect, so the eleventh redirect
  // response fails with "too many redirects".
  shell::Task<> open() {
    for (int redirects = 0;; ++redirects) {
      events_ = EventStreamParser();
      parser_.emplace(events_, parsed_);
      buffer_.clear();
      // Each step finishes the stream itself when it fails.
      bool ok = co_await connect();
      if (ok) ok = co_await send_request();
      if (ok) ok = co_await read_header();
      // Interim responses (100 Continue, 103 Early Hints) precede the real one.
      while (ok && is_interim(parser_->status())) {
        // A new response parser for the next head; buffer_ keeps any bytes already read past the
        // interim response.
        parser_.emplace(events_, parsed_);
        ok = co_await read_header();
      }
      if (!ok) co_return;

      auto status = parser_->status();
      // A redirect status without Location is not followed and fails below as an invalid status.
      if (is_redirect(status) && parser_->location()) {
        if (redirects == max_redirects) co_return finish("too many redirects");
        if (!follow(*parser_->location())) co_return;
        continue;
      }
      if (status != 200) co_return finish("Invalid status code: " + status_text(status));
      const auto& type = parser_->content_type();
      if (!type || !is_event_stream_type(*type))
        co_return finish("Invalid header value: " + quoted_header_value(type ? *type : std::string()));

      items_.emplace_back(StreamOpened{});
      phase_ = Phase::open;
      // After the head, body bytes are parsed as soon as they arrive. Bytes read together with the
      // head are parsed now, which may already yield events or end the stream.
      parser_->eager(true);
      take_buffered_body();
      co_return;
    }
  }

  // Resolves the Location, which may be relative, against the current URL. For another origin,
  // credential headers are removed from request_ itself, so later hops never carry them either.
  bool follow(const std::string& location) {
    auto ref = boost::urls::parse_uri_reference(location);
    boost::urls::url next;
    if (!ref || !boost::urls::resolve(request_.url, *ref, next)) {
      finish("invalid redirect location");
      return false;
    }
    if (!same_origin(request_.url, next)) {
      std::erase_if(request_.headers, [](const auto& h) { return is_sensitive_header(h.first); });
    }
    request_.url = std::move(next);
    return true;
  }

  // open_transport writes the failure text only when it returns null.
  shell::Task<bool> connect() {
    std::string failure;
    transport_ = co_await open_transport(request_.url, failure);
    if (!transport_) finish(std::move(failure));
    co_return transport_ != nullptr;
  }

  std::string request_text() const {
    const auto& url = request_.url;
    std::string text = "GET ";
    text += url.encoded_path().empty() ? std::string_view("/") : std::string_view(url.encoded_path());
    if (url.has_query()) {
      text += '?';
      text += url.encoded_query();
    }
    text += " HTTP/1.1\r\n";
    bool has_host = std::any_of(request_.headers.begin(), request_.headers.end(),
                                [](const auto& h) { return iequals(h.first, "host"); });
    if (!has_host) {
      text += "Host: ";
      text += url.encoded_host_and_port();
      text += "\r\n";
    }
    for (const auto& [name, value] : request_.headers) {
      text += name;
      text += ": ";
      text += value;
      text += "\r\n";
    }
    text += "Accept: text/event-stream\r\n\r\n";
    return text;
  }

  shell::Task<bool> send_request() {
    auto text = request_text();
    error_code ec;
    co_await transport_->write(asio::buffer(text), ec);
    if (ec) {
      finish("error sending request: " + ec.message());
      co_return false;
    }
    co_return true;
  }

  // Reads one chunk of the response into buffer_; false (with the stream
  // finished) when the connection has ended or failed.
  shell::Task<bool> read_more(std::string_view what) {
    // Bytes stay buffered only while the HTTP parser waits for the end of a
    // head or chunk line; bounding them bounds what a server can make us hold.
    if (buffer_.size() > max_unparsed) {
      finish(std::string(what) + ": response element longer than " + std::to_string(max_unparsed) + " bytes");
      co_return false;
    }
    error_code ec;
    auto n = co_await transport_->read_some(buffer_.prepare(read_chunk), ec);
    // Bytes read before an error are committed as well, so nothing received is lost.
    buffer_.commit(n);
    if (!ec) co_return true;
    // An end of connection is passed to the parser, because a body without a length ends on close.
    // Events completed before the close are queued before the final item.
    if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated) {
      error_code eof_error;
      parser_->put_eof(eof_error);
      take_parsed();
      if (parser_->is_done())
        finish("Stream ended");
      else
        finish(std::string(what) + ": connection closed before the message was complete");
      co_return false;
    }
    finish(std::string(what) + ": " + ec.message());
    co_return false;
  }

  shell::Task<bool> read_header() {
    // Not eager: put stops at the end of the head, and any body bytes stay in buffer_ until the
    // stream is open.
    parser_->eager(false);
    // Bytes left over from an interim response are parsed before any new read.
    bool need_more = buffer_.size() == 0;
    while (!parser_->is_header_done()) {
      if (need_more) {
        bool more = co_await read_more("error reading response");
        if (!more) co_return false;
      }
      error_code ec;
      auto used = parser_->put(buffer_.data(), ec);
      buffer_.consume(used);
      // need_more means the head is incomplete; read again and retry with the unconsumed bytes.
      need_more = ec == http::error::need_more;
      if (ec && !need_more) {
        finish("error reading response: " + ec.message());
        co_return false;
      }
    }
    co_return true;
  }

  // Parses whatever body bytes are buffered; true while the body goes on.
  bool take_buffered_body() {
    while (buffer_.size() > 0 && !parser_->is_done()) {
      error_code ec;
      auto used = parser_->put(buffer_.data(), ec);
      buffer_.consume(used);
      if (ec == http::error::need_more) break;
      if (ec) {
        take_parsed();
        // A failure raised by the event parser is reported in its own words rather than as Beast's
        // error code.
        finish(parser_->body_failure().empty() ? "error reading response body: " + ec.message()
                                               : parser_->body_failure());
        return false;
      }
    }
    take_parsed();
    // The body ended, for example when a Content-Length body has been read in full.
    if (parser_->is_done()) {
      finish("Stream ended");
      return false;
    }
    return true;
  }

  shell::Task<> read_body() {
    bool more = co_await read_more("error reading response body");
    if (more) take_buffered_body();
  }

  // parser_ holds references to events_ and parsed_. Being declared after them, it is destroyed
  // before they are.
  HttpRequest request_;
  Phase phase_ = Phase::idle;
  std::deque<StreamItem> items_;
  std::unique_ptr<Transport> transport_;
  boost::beast::flat_buffer buffer_;
  EventStreamParser events_;
  std::vector<StreamEvent> parsed_;
  std::optional<ResponseParser> parser_;
};

}  // namespace

std::unique_ptr<EventStreamReader> make_event_stream_reader(HttpRequest request) {
  return std::make_unique<BeastEventStreamReader>(std::move(request));
}

}  // namespace sse
