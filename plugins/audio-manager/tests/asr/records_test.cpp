// Reading the recognition settings as the page sends them, and their diagnostic text.
#include <gtest/gtest.h>

#include "audio_manager/asr/models.hpp"
#include "audio_manager/asr/ws_client.hpp"
#include "shell/debug_text.hpp"

namespace {

using audio_manager::asr::ASRConfig;
using audio_manager::asr::AudioControlConfig;
using shell::Json;

struct Case {
  const char* json;
  const char* expected;  // the diagnostic text of the value read, or the error text
};

// Reads text as an optional ASRConfig and returns its diagnostic text, or the error text when
// reading fails, so both compare as strings.
std::string read_asr(const char* text) {
  // The text is parsed first; read_json then maps the JSON value onto the type.
  auto result = shell::read_json<std::optional<ASRConfig>>(Json::parse(text));
  if (!result) return result.error();
  return shell::debug_text(*result);
}

// The same for AudioControlConfig, which is not optional, so null is an error.
std::string read_audio_control(const char* text) {
  auto result = shell::read_json<AudioControlConfig>(Json::parse(text));
  if (!result) return result.error();
  return shell::debug_text(*result);
}

// What the reader gives for appid 7 and appkey k alone: dev_pid, cuid, format and sample take
// defaults, lm_id stays None, and appkey is masked.
constexpr const char* baidu_defaults =
    R"(Some(Baidu { token: BaiduToken { appid: 7, appkey: "***", dev_pid: Some(15372), lm_id: None, )"
    R"(cuid: Some("cuid-1"), format: Some("pcm"), sample: Some(16000) } }))";

TEST(ASRConfigReader, ReadsEveryFormOrGivesTheExactError) {
  // The cases show two accepted forms: an object tagged by a lowercase, case-sensitive type with
  // unknown keys ignored, or an array of the tag and a positional token. In both, an absent
  // optional field takes its default while an explicit null gives None. A Baidu array token is
  // read with two to seven elements, a ByteDance one with exactly four. appid must be an integer
  // in i32 range, so 2147483648, 1.5 and "123" are refused. With two bad audio fields the error
  // names bits. Secrets print as ***.
  const Case cases[] = {
      {R"(null)", "None"},
      {R"({"type":"baidu","token":{"appid":7,"appkey":"k"}})", baidu_defaults},
      {R"(["baidu",[7,"k"]])", baidu_defaults},
      {R"({"token":{"appkey":"k","appid":7},"extra":1,"type":"baidu"})", baidu_defaults},
      {R"({"type":"baidu","token":{"appid":7,"appkey":"k","cuid":null,"dev_pid":null,"format":null,"sample":null}})",
       R"(Some(Baidu { token: BaiduToken { appid: 7, appkey: "***", dev_pid: None, lm_id: None, cuid: None, )"
       R"(format: None, sample: None } }))"},
      {R"(["baidu",[7,"k",1,2,"c","wav",8000]])",
       R"(Some(Baidu { token: BaiduToken { appid: 7, appkey: "***", dev_pid: Some(1), lm_id: Some(2), )"
       R"(cuid: Some("c"), format: Some("wav"), sample: Some(8000) } }))"},
      {R"(["baidu",[7,"k",1,2,"c","wav",8000,9,9]])", "invalid length 9, expected 7 elements in sequence"},
      {R"(["baidu",[7]])", "invalid length 1, expected struct BaiduToken with 7 elements"},
      {R"({"type":"baidu","token":{}})", "missing field `appid`"},
      {R"({"type":"baidu","token":{"appid":"1","appkey":2}})", "invalid type: string \"1\", expected i32"},
      {R"({"type":"baidu","token":{"appid":null,"appkey":"k"}})", "invalid type: null, expected i32"},
      {R"({"type":"tencent","token":{"appid":1,"secret_id":null,"secret_key":"k","engine_model_type":"m"}})",
       "invalid type: null, expected a string"},
      {R"({"type":"baidu","token":{"appid":2147483648,"appkey":"k"}})",
       "invalid value: integer `2147483648`, expected i32"},
      {R"({"type":"baidu","token":{"appid":1.5,"appkey":"k"}})", "invalid type: floating point `1.5`, expected i32"},
      {R"({"type":"tencent","token":{"appid":"123","secret_id":"a","secret_key":"b","engine_model_type":"c"}})",
       "invalid type: string \"123\", expected i32"},
      {R"({"type":"tencent","token":{"appid":-5,"secret_id":"id","secret_key":"key","engine_model_type":"16k_zh"}})",
       R"(Some(Tencent { token: TencentConfig { appid: -5, secret_id: "***", secret_key: "***", )"
       R"(engine_model_type: "16k_zh" } }))"},
      {R"(["tencent",[1,"id","key"]])", "invalid length 3, expected struct TencentConfig with 4 elements"},
      {R"(["tencent",[1,"id","key","m",5]])", "invalid length 5, expected 4 elements in sequence"},
      {R"({"type":"tencent","token":null})", "invalid type: null, expected struct TencentConfig"},
      {R"({"type":"tencent","token":"x"})", "invalid type: string \"x\", expected struct TencentConfig"},
      {R"({"type":"tencent"})", "missing field `token`"},
      {R"({"token":{}})", "missing field `type`"},
      {R"([])", "missing field `type`"},
      {R"({"type":"Baidu","token":{}})", "unknown variant `Baidu`, expected one of `baidu`, `bytedance`, `tencent`"},
      {R"({"type":1,"token":{}})", "invalid type: integer `1`, expected variant identifier"},
      {R"(["bytedance"])", "invalid length 0, expected struct variant ASRConfig::ByteDance with 1 element"},
      {R"(["baidu"])", "invalid length 0, expected struct variant ASRConfig::Baidu with 1 element"},
      {R"(["tencent",[1,"a","b","c"],[1,"a","b","c"]])", "invalid length 2, expected 1 element in sequence"},
      {R"("baidu")", "invalid type: string \"baidu\", expected internally tagged enum ASRConfig"},
      {R"(5)", "invalid type: integer `5`, expected internally tagged enum ASRConfig"},
      {R"(true)", "invalid type: boolean `true`, expected internally tagged enum ASRConfig"},
      {R"({"type":"bytedance","token":{"app":{"appid":"a","token":"t","cluster":"c"}}})",
       R"(Some(ByteDance { token: ByteDanceToken { app: AppConfig { appid: "a", token: "***", cluster: "c" }, )"
       R"(user: None, audio: None, request: None } }))"},
      {R"(["bytedance",[["a","t","c"],["u"],["raw",8000,16,1,"en"],["r","w",2,3,false,"full"]]])",
       R"(Some(ByteDance { token: ByteDanceToken { app: AppConfig { appid: "a", token: "***", cluster: "c" }, )"
       R"(user: Some(UserConfig { uid: Some("u") }), audio: Some(AudioConfig { format: Some("raw"), )"
       R"(rate: Some(8000), bits: Some(16), channel: Some(1), language: Some("en") }), )"
       R"(request: Some(RequestConfig { reqid: Some("r"), workflow: Some("w"), sequence: Some(2), )"
       R"(nbest: Some(3), show_utterances: Some(false), result_type: Some("full") }) } }))"},
      {R"({"type":"bytedance","token":{"app":{"appid":123,"token":"t","cluster":"c"}}})",
       "invalid type: integer `123`, expected a string"},
      {R"({"type":"bytedance","token":{"app":{"appid":"a","token":"t","cluster":"c"},"request":{"show_utterances":"true"}}})",
       "invalid type: string \"true\", expected a boolean"},
      {R"({"type":"bytedance","token":{"user":{}}})", "missing field `app`"},
      {R"({"type":"bytedance","token":{"app":null}})", "invalid type: null, expected struct AppConfig"},
      {R"(["bytedance",[["a","t","c"],null,null]])",
       "invalid length 3, expected struct ByteDanceToken with 4 elements"},
      {R"(["bytedance",[["a","t","c"],["u",1],null,null]])", "invalid length 2, expected 1 element in sequence"},
      {R"(["bytedance",[["a","t"],null,null,null]])", "invalid length 2, expected struct AppConfig with 3 elements"},
      {R"(["bytedance",[["a","t","c"],[],null,null]])", "invalid length 0, expected struct UserConfig with 1 element"},
      {R"(["bytedance",[["a","t","c"],null,["raw"],null]])",
       "invalid length 1, expected struct AudioConfig with 5 elements"},
      {R"(["bytedance",[["a","t","c"],null,null,[null]]])",
       "invalid length 1, expected struct RequestConfig with 6 elements"},
      {R"({"type":"bytedance","token":{"app":{"appid":"a","token":"t","cluster":"c"},"audio":{"rate":"x","bits":"y"}}})",
       "invalid type: string \"y\", expected i32"},
  };
  // Each case compares text exactly, so a reworded error message fails it; the JSON is printed on
  // a mismatch.
  for (const auto& c : cases) EXPECT_EQ(read_asr(c.json), c.expected) << c.json;
}

TEST(AudioControlConfigReader, ReadsObjectAndArrayFormsOrGivesTheExactError) {
  // Both fields are optional u32: the whole range 0 to 4294967295 reads, while -1, 4294967296 and
  // 16000.0 do not. The array form needs exactly two elements, and one too many gives a different
  // message from one too few.
  const Case cases[] = {
      {R"({})", "AudioControlConfig { target_sample_rate: None, resolve_audio_block: None }"},
      {R"({"target_sample_rate":null,"resolve_audio_block":100})",
       "AudioControlConfig { target_sample_rate: None, resolve_audio_block: Some(100) }"},
      {R"([4294967295,0])",
       "AudioControlConfig { target_sample_rate: Some(4294967295), resolve_audio_block: Some(0) }"},
      {R"({"target_sample_rate":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"target_sample_rate":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"target_sample_rate":16000.0})", "invalid type: floating point `16000.0`, expected u32"},
      {R"({"resolve_audio_block":"100"})", "invalid type: string \"100\", expected u32"},
      {R"([16000])", "invalid length 1, expected struct AudioControlConfig with 2 elements"},
      {R"([16000,100,5])", "invalid length 3, expected fewer elements in array"},
      {R"(null)", "invalid type: null, expected struct AudioControlConfig"},
      {R"("x")", "invalid type: string \"x\", expected struct AudioControlConfig"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_audio_control(c.json), c.expected) << c.json;
}

// Each config must read, shown by Some( in its text, and no secret of any of the three may appear
// in it.
TEST(ASRConfigDiagnostics, NeverShowCredentials) {
  // Every secret is looked for in every config's text, not only in its own.
  const char* secrets[] = {"SECRET-ID-1", "SECRET-KEY-2", "APPKEY-3", "TOKEN-4"};
  const char* configs[] = {
      R"({"type":"tencent","token":{"appid":1,"secret_id":"SECRET-ID-1","secret_key":"SECRET-KEY-2","engine_model_type":"m"}})",
      R"({"type":"baidu","token":{"appid":1,"appkey":"APPKEY-3"}})",
      R"({"type":"bytedance","token":{"app":{"appid":"a","token":"TOKEN-4","cluster":"c"}}})",
  };
  for (const char* config : configs) {
    auto text = read_asr(config);
    ASSERT_NE(text.find("Some("), std::string::npos) << text;
    for (const char* secret : secrets) EXPECT_EQ(text.find(secret), std::string::npos) << text;
  }
}

}  // namespace
