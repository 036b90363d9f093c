// What a provider receives: the host, port and request target parsed from the
// "wss://" addresses the provider code builds, byte for byte.
#include <gtest/gtest.h>

#include "asr/baidu/baidu.hpp"
#include "audio_manager/asr/endpoints.hpp"
#include "asr/tencent/tencent.hpp"
#include "asr/ws_client/connection.hpp"

namespace {

using namespace audio_manager::asr;

// The three fields expect_parsed compares against; the headers of a parsed request are checked
// separately and must always be empty.
struct Parsed {
  std::string host;
  std::uint16_t port;
  std::string target;
};

// Fails at once with the parser's own error text if the URL is refused, then compares each field.
// Every message carries the URL, so a failing row of a case table can be told from the others.
void expect_parsed(const std::string& url, const Parsed& expected) {
  auto request = parse_wss_url(url);
  ASSERT_TRUE(request) << url << ": " << request.error();
  EXPECT_EQ(request->host, expected.host) << url;
  EXPECT_EQ(request->port, expected.port) << url;
  EXPECT_EQ(request->target, expected.target) << url;
  EXPECT_TRUE(request->headers.empty()) << url;
}

TEST(WssUrlOfProviders, TencentSignedQueryIsSentAsSigned) {
  // The endpoint override outlives the test, so it is set before building the URL and put back at
  // the end.
  ASSERT_TRUE(override_asr_endpoint("tencent=asr.cloud.tencent.com"));
  TencentConfig config{.appid = 1259228442,
                       .secret_id = "AKLFk3oqfqP7oKQNMaz18DKfhWOn7ukLjFQK",
                       .secret_key = "Gu1m2nDWNAqv33eu45ngAEDC3OQXWSZS99",
                       .engine_model_type = "16k_zh"};
  const std::string query =
      "engine_model_type=16k_zh&expired=1700001800&needvad=1&nonce=1700000000"
      "&secretid=AKLFk3oqfqP7oKQNMaz18DKfhWOn7ukLjFQK&timestamp=1700000000&voice_format=1&voice_id=1700000000"
      "&signature=2WgLuKlwlafnP%2B2ay0sLE%2F6NVII%3D";
  // The fixed time 1700000000 sets every time-derived field in the expected query: nonce,
  // timestamp and voice_id equal it, and expired is 1800 later. This keeps the signature
  // reproducible.
  auto signed_url = tencent_signed_url(config, 1700000000);
  EXPECT_EQ(signed_url.url, "wss://asr.cloud.tencent.com/asr/v2/1259228442?" + query);
  // With no port in the authority, 443 is used. The target is the path and query exactly as
  // signed, with escapes such as %2B left untouched.
  expect_parsed(signed_url.url, {"asr.cloud.tencent.com", 443, "/asr/v2/1259228442?" + query});

  // Values from the page enter the query unencoded; only what a browser would
  // encode in a query is encoded on the way out, the rest goes as it stands.
  ASSERT_TRUE(override_asr_endpoint("tencent=localhost:9443"));
  // A negative appid goes into the path as "-12". The "&x=1" in secret_id enters the query raw, so
  // it reads as a separate pair. Of the rest, the quote, <, >, apostrophe, space and non-ASCII
  // bytes come out escaped, while |, {, }, ^, backtick, backslash, /, ? and the malformed %zz pass
  // as they stand.
  config = {.appid = -12,
            .secret_id = "id&x=1%2B%zz|{}^`\"<>' \xc3\xa9\\/?",
            .secret_key = "sk",
            .engine_model_type = "16k zh"};
  expect_parsed(tencent_signed_url(config, 1700000000).url,
                {"localhost", 9443,
                 "/asr/v2/-12?engine_model_type=16k%20zh&expired=1700001800&needvad=1&nonce=1700000000"
                 "&secretid=id&x=1%2B%zz|{}^`%22%3C%3E%27%20%C3%A9\\/?&timestamp=1700000000&voice_format=1"
                 "&voice_id=1700000000&signature=X35aIoRHzi7X5Ev5z%2F%2F%2BB%2BxQftg%3D"});
  // A "#" in a value ends the query there: nothing after it is sent.
  config.secret_id = "a#b";
  // The cut drops timestamp, voice_format, voice_id and signature along with the rest of
  // secret_id.
  expect_parsed(tencent_signed_url(config, 1700000000).url,
                {"localhost", 9443,
                 "/asr/v2/-12?engine_model_type=16k%20zh&expired=1700001800&needvad=1&nonce=1700000000"
                 "&secretid=a"});
  ASSERT_TRUE(override_asr_endpoint("tencent=asr.cloud.tencent.com"));
}

TEST(WssUrlOfProviders, BaiduAndByteDanceAddresses) {
  ASSERT_TRUE(override_asr_endpoint("baidu=vop.baidu.com"));
  auto baidu = baidu_url();
  const std::string baidu_prefix = "wss://vop.baidu.com/realtime_asr?sn=";
  // rfind at position 0 is a starts-with test. The assertion stops the test before substr could
  // cut an unexpected string.
  ASSERT_EQ(baidu.rfind(baidu_prefix, 0), 0u) << baidu;
  const auto sn = baidu.substr(baidu_prefix.size());
  // Only the length of sn is fixed here, so the value is taken from the URL itself and reused in
  // the expected target.
  EXPECT_EQ(sn.size(), 36u) << sn;
  expect_parsed(baidu, {"vop.baidu.com", 443, "/realtime_asr?sn=" + sn});
  ASSERT_TRUE(override_asr_endpoint("baidu=127.0.0.1:8443"));
  expect_parsed("wss://127.0.0.1:8443/realtime_asr?sn=" + sn, {"127.0.0.1", 8443, "/realtime_asr?sn=" + sn});
  ASSERT_TRUE(override_asr_endpoint("baidu=vop.baidu.com"));

  // ByteDance's address is its authority and a fixed path.
  expect_parsed("wss://openspeech.bytedance.com/api/v2/asr", {"openspeech.bytedance.com", 443, "/api/v2/asr"});
  // An explicit port replaces 443, and the path is kept unchanged.
  expect_parsed("wss://localhost:9443/api/v2/asr", {"localhost", 9443, "/api/v2/asr"});
}

TEST(WssUrl, ParsesAsABrowserDoes) {
  // From the rows: scheme and host are lowercased but path and query are not, and space and C0
  // controls are trimmed at both ends. Tab, CR and LF are removed anywhere. A missing path becomes
  // "/", the fragment is dropped, and an empty "?" query is kept. An empty port or 443 gives 443,
  // and leading zeros in a port are ignored.
  const struct {
    const char* url;
    Parsed expected;
  } cases[] = {
      {"WSS://Asr.Example.COM/Path/X?Q=A", {"asr.example.com", 443, "/Path/X?Q=A"}},
      {" \x01wss://h/p?q \x1f", {"h", 443, "/p?q"}},
      {"wss://h/a\tb\r\nc", {"h", 443, "/abc"}},
      {"wss://h", {"h", 443, "/"}},
      {"wss://h?x=1", {"h", 443, "/?x=1"}},
      {"wss://h#f", {"h", 443, "/"}},
      {"wss://h/p?#", {"h", 443, "/p?"}},
      {"wss://h:/p", {"h", 443, "/p"}},
      {"wss://h:443/p", {"h", 443, "/p"}},
      {"wss://h:0/p", {"h", 0, "/p"}},
      {"wss://h:00080/p", {"h", 80, "/p"}},
      {"wss://h:65535", {"h", 65535, "/"}},
      {"wss://under_score-1.h/", {"under_score-1.h", 443, "/"}},
      {"wss://10.0.0.1:1/", {"10.0.0.1", 1, "/"}},
      {"wss://h\\a\\b?c\\d", {"h", 443, "/a/b?c\\d"}},
      {"wss://h/a b\"<>`{}|^'", {"h", 443, "/a%20b%22%3C%3E%60%7B%7D|^'"}},
      {"wss://h/%7e%zz?%7e%zz", {"h", 443, "/%7e%zz?%7e%zz"}},
      {"wss://h/\xc3\xa9?\xc3\xa9\x7f", {"h", 443, "/%C3%A9?%C3%A9%7F"}},
      {"wss://h/p?a=1?b=2/c&d=:@!$()*+,;", {"h", 443, "/p?a=1?b=2/c&d=:@!$()*+,;"}},
  };
  // Further rows: backslashes turn into slashes in the path only. The path escapes space, quote,
  // <, >, backtick and braces, but not |, ^ or apostrophe. Existing escapes stay, even invalid
  // ones and in lowercase. Non-ASCII bytes and 0x7f are escaped in uppercase in both parts, and
  // the query keeps ?, /, :, @ and sub-delimiters raw.
  for (const auto& c : cases) expect_parsed(c.url, c.expected);
}

TEST(WssUrl, RefusesWithTheTextTheCallerReceives) {
  // Empty or blank input reports "empty host", not a scheme error. Any scheme but wss, and "wss:/"
  // with one slash, report a relative URL. A sign, a non-digit or a value over 65535 gives a port
  // error. Bracketed IPv6, a percent escape or non-ASCII in the host are all invalid domain
  // characters.
  const struct {
    const char* url;
    const char* error;
  } cases[] = {
      {"", "empty host"},
      {" \t ", "empty host"},
      {"ws://h/p", "relative URL without a base"},
      {"https://h/p", "relative URL without a base"},
      {"wss:/h", "relative URL without a base"},
      {"wss://", "empty host"},
      {"wss://:9443/", "empty host"},
      {"wss://h:99999/", "invalid port number"},
      {"wss://h:1x/", "invalid port number"},
      {"wss://h:+1/", "invalid port number"},
      {"wss://u@h/", "invalid host: credentials are not allowed"},
      {"wss://u:p@h/", "invalid host: credentials are not allowed"},
      {"wss://h^/", "invalid domain character"},
      {"wss://[::1]:9443/", "invalid domain character"},
      {"wss://h%41/", "invalid domain character"},
      {"wss://h\xc3\xa9/", "invalid domain character"},
  };
  for (const auto& c : cases) {
    auto request = parse_wss_url(c.url);
    // Asserting first means error() is only ever read from a refusal.
    ASSERT_FALSE(request) << c.url;
    EXPECT_EQ(request.error(), c.error) << c.url;
  }
}

}  // namespace
