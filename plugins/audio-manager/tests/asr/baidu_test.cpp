// The Baidu session address and its "START" message.
#include "asr/baidu/baidu.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "audio_manager/asr/endpoints.hpp"
#include "shell/json.hpp"

namespace {

using namespace audio_manager::asr;

// Version 4 UUID shape: a 4 opens the third group and 8, 9, a or b opens the fourth.
const std::regex uuid_v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

// Returns the START message as text; it must be a text frame, not binary.
std::string start_text(const BaiduToken& token) {
  auto message = token.send_init_frame();
  EXPECT_TRUE(message);
  EXPECT_EQ(message->kind, WsMessage::Kind::text);
  return {message->payload.begin(), message->payload.end()};
}

TEST(BaiduStartMessage, WritesSortedCompactJsonWithDefaults) {
  // Keys come out sorted and compact, the quote in appkey is escaped, and the absent lm_id is
  // written as 0.
  BaiduToken read_defaults{
      .appid = -3, .appkey = "k\"1", .dev_pid = 15372, .cuid = "cuid-1", .format = "pcm", .sample = 16000};
  EXPECT_EQ(start_text(read_defaults),
            R"({"data":{"appid":-3,"appkey":"k\"1","cuid":"cuid-1","dev_pid":15372,"format":"pcm","lm_id":0,)"
            R"("sample":16000},"type":"START"})");

  // Only appid and appkey are given: each message gets its own UUID-shaped cuid, and the other
  // fields take the defaults shown below.
  BaiduToken all_null{.appid = 1, .appkey = "k"};
  auto first = shell::Json::parse(start_text(all_null));
  auto second = shell::Json::parse(start_text(all_null));
  const auto cuid = first["data"]["cuid"].get<std::string>();
  EXPECT_TRUE(std::regex_match(cuid, uuid_v4)) << cuid;
  EXPECT_NE(first["data"]["cuid"], second["data"]["cuid"]);
  // cuid is removed because it differs between calls.
  first["data"].erase("cuid");
  EXPECT_EQ(
      shell::dump_compact(first),
      R"({"data":{"appid":1,"appkey":"k","dev_pid":15372,"format":"pcm","lm_id":0,"sample":16000},"type":"START"})");
}

TEST(BaiduUrl, CarriesAFreshSessionNumberAndNoCredentials) {
  ASSERT_TRUE(override_asr_endpoint("baidu=vop.example.test"));
  // The session number rides in the sn query parameter; neither appid nor appkey appears in the
  // address.
  const std::regex shape("wss://vop\\.example\\.test/realtime_asr\\?sn=([0-9a-f-]{36})");
  std::smatch first;
  std::smatch second;
  auto a = baidu_url();
  auto b = baidu_url();
  ASSERT_TRUE(std::regex_match(a, first, shape)) << a;
  ASSERT_TRUE(std::regex_match(b, second, shape)) << b;
  EXPECT_TRUE(std::regex_match(first[1].str(), uuid_v4));
  // Two calls give two different session numbers.
  EXPECT_NE(first[1], second[1]);
}

}  // namespace
