#pragma once
// The response heads of one request, read line by line as libcurl hands them
// over, and the redirects between them: a redirect inside the scope moves the
// request on to its target, one outside it ends the transfer. Only the
// engine's thread uses it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/client_config.hpp"

namespace http_plugin {

struct ResponseHead {
  long status = 0;
  std::string status_text;
  std::string url;
  HeaderList headers;
};

class HeadParser {
 public:
  enum class State {
    reading,   // inside a head, or between heads
    redirect,  // a redirect to follow ended the head; follow_redirect() moves on
    refused,   // a redirect that is not followed ended the head; failure() says why
    final,     // the response's own head has ended; later lines are trailers
  };

  HeadParser(PreparedRequest request, config::UrlScope scope);

  // Reads one header line, its line break included, and answers the state
  // it leaves. The end of an informational head leaves it reading.
  State on_line(std::string_view line);

  State state() const { return state_; }
  // Whether the head that has just ended set a cookie.
  bool head_sets_cookies() const { return sets_cookies_; }
  // The final head, its URL the one that answered.
  const ResponseHead& head() const { return head_; }
  bool redirected() const { return redirects_ > 0; }
  const std::string& failure() const { return failure_; }

  // The hop under way.
  const PreparedRequest& request() const { return request_; }
  // Turns the request into the redirect's: the target URL, and the method,
  // body and headers as a browser changes them.
  void follow_redirect();

 private:
  void start_head(std::string_view status_line);
  void header(std::string_view line);
  State end_head();

  PreparedRequest request_;
  config::UrlScope scope_;
  std::uint32_t redirects_ = 0;

  State state_ = State::reading;
  ResponseHead head_;
  std::optional<std::string> location_;
  bool sets_cookies_ = false;
  std::string redirect_to_;
  std::string failure_;
};

}  // namespace http_plugin
