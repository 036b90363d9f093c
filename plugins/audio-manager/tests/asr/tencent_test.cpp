// The signed address of a Tencent Cloud session.
#include "asr/tencent/tencent.hpp"

#include <gtest/gtest.h>

#include "audio_manager/asr/endpoints.hpp"

namespace {

using namespace audio_manager::asr;

TEST(TencentSignature, IsPercentEncodedBase64OfHmacSha1) {
  // HMAC-SHA1 known answer: de7c9b85b8b78aa6bc8a7a36f70a90701c9db4d9.
  EXPECT_EQ(tencent_signature("The quick brown fox jumps over the lazy dog", "key"), "3nybhbi3iqa8ino29wqQcBydtNk%3D");
  // Keys longer than a SHA-1 block are hashed first; the signature still has one padding character.
  auto long_key = tencent_signature("x", std::string(100, 'k'));
  // A SHA-1 digest is 20 bytes, which base64 writes as 28 characters ending in one =,
  // percent-encoded as %3D.
  EXPECT_EQ(long_key.substr(long_key.size() - 3), "%3D");
  // +, / and = are all percent-encoded, so none is left raw.
  EXPECT_EQ(long_key.find_first_of("+/="), std::string::npos);
}

TEST(TencentSignedUrl, SignsTheUnencodedQueryInKeyOrder) {
  ASSERT_TRUE(override_asr_endpoint("tencent=asr.example.test"));
  // secret_id holds & and = and the model type a blank, to show that the string to sign keeps them
  // raw.
  TencentConfig config{.appid = -12, .secret_id = "id&x=1", .secret_key = "sk", .engine_model_type = "16k zh"};
  auto signed_url = tencent_signed_url(config, 1700000000);
  // Parameters are sorted by key; expired is the given time plus 1800 (1700000000 + 1800 =
  // 1700001800), and nonce, timestamp and voice_id all equal the given time.
  const std::string query =
      "engine_model_type=16k zh&expired=1700001800&needvad=1&nonce=1700000000&secretid=id&x=1"
      "&timestamp=1700000000&voice_format=1&voice_id=1700000000";
  // The string to sign is host, path with the appid -12, and query, with no scheme.
  EXPECT_EQ(signed_url.string_to_sign, "asr.example.test/asr/v2/-12?" + query);
  EXPECT_EQ(signed_url.url,
            "wss://" + signed_url.string_to_sign + "&signature=" + tencent_signature(signed_url.string_to_sign, "sk"));
  // Signing twice with the same time gives the same URL.
  EXPECT_EQ(tencent_signed_url(config, 1700000000).url, signed_url.url);

  // The URL sent encodes the blank; the signature was made over the blank itself.
  auto request = parse_wss_url(signed_url.url);
  ASSERT_TRUE(request) << request.error();
  EXPECT_EQ(request->host, "asr.example.test");
  EXPECT_EQ(request->port, 443);
  EXPECT_EQ(request->target.rfind("/asr/v2/-12?engine_model_type=16k%20zh&expired=", 0), 0u) << request->target;
}

TEST(WssUrl, EncodesWhatTheUrlStandardEncodesInAQuery) {
  struct Case {
    const char* url;
    const char* host;
    std::uint16_t port;
    const char* target;
  };
  // Host is lowercased, the port defaults to 443, blank, quote, < > ' and non-ASCII bytes are
  // percent-encoded while | { } ` ^ stay, the fragment is dropped, tab and newline are removed,
  // and an empty path becomes /.
  const Case cases[] = {
      {"wss://Example.COM/a/b?x=1&y=2", "example.com", 443, "/a/b?x=1&y=2"},
      {"wss://localhost:8443/p?q=a b\"<>'", "localhost", 8443, "/p?q=a%20b%22%3C%3E%27"},
      {"wss://h/p?q=\xc3\xa9|{}`^", "h", 443, "/p?q=%C3%A9|{}`^"},
      {"wss://h/p?q=a#fragment", "h", 443, "/p?q=a"},
      {"wss://h/p?q=a\tb\nc", "h", 443, "/p?q=abc"},
      {"wss://h", "h", 443, "/"},
  };
  for (const auto& c : cases) {
    auto request = parse_wss_url(c.url);
    ASSERT_TRUE(request) << c.url << ": " << request.error();
    EXPECT_EQ(request->host, c.host) << c.url;
    EXPECT_EQ(request->port, c.port) << c.url;
    EXPECT_EQ(request->target, c.target) << c.url;
  }
  // Refused: a ws scheme, an empty host, a port above 65535, user info, and ^ in the host.
  for (const char* bad : {"ws://h/p", "wss://", "wss://h:99999/", "wss://u@h/", "wss://h^/"})
    EXPECT_FALSE(parse_wss_url(bad)) << bad;
}

TEST(AsrEndpoint, OverrideTakesProviderHostAndPort) {
  ASSERT_TRUE(override_asr_endpoint("bytedance=localhost:9443"));
  EXPECT_EQ(asr_endpoint(ProviderId::bytedance).authority(), "localhost:9443");
  ASSERT_TRUE(override_asr_endpoint("baidu=127.0.0.1"));
  EXPECT_EQ(asr_endpoint(ProviderId::baidu).authority(), "127.0.0.1");
  // An override must be a lowercase known provider name, =, and a host with an optional port from
  // 1 to 65535, with no scheme or path.
  for (const char* bad : {"", "baidu", "Baidu=h", "other=h", "baidu=", "baidu=h:", "baidu=h:0", "baidu=h:70000",
                          "baidu=h/p", "baidu=h:1x", "baidu=wss://h"}) {
    auto status = override_asr_endpoint(bad);
    EXPECT_FALSE(status) << bad;
  }
  // The failed overrides leave the earlier baidu setting in place.
  EXPECT_EQ(asr_endpoint(ProviderId::baidu).authority(), "127.0.0.1");
}

}  // namespace
