// The page bridge as a child process, as scripts and tests drive it.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>
#include <vector>

#include "app/application_builder.hpp"
#include "config/hosts.hpp"
#include "test_support/bridge_process.hpp"
#include "test_support/subprocess.hpp"

namespace {

using shell::Json;

std::string base64_of(const std::string& bytes) {
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                               reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

TEST(PageBridge, AnswersApplicationLevelAndUnknownPluginNamesAsNotFound) {
  test_support::BridgeProcess bridge;
  struct Case {
    const char* cmd;
    const char* error;
  } cases[] = {
      {"version", "Command version not found"},
      {"screen_shot", "Command screen_shot not found"},
      {"Plugin:sse|stop_sse", "Command Plugin:sse|stop_sse not found"},
      {"plugin:tray|new", "plugin tray not found"},
  };
  for (const auto& c : cases) EXPECT_EQ(bridge.call(c.cmd), (Json{{"err", c.error}})) << c.cmd;
  EXPECT_EQ(bridge.finish(), 0);
}

// The bridge builds the program's permission authority: calls pass or are
// refused by window label, web-view label and page URL.
TEST(PageBridge, ChecksTheProgramsGrants) {
  test_support::BridgeProcess bridge;
  const std::string remote = "https://" + std::string(config::hosts::web_service_second_host) + "/DEV2";
  struct Case {
    const char* cmd;
    shell::CallOrigin origin;
    bool allowed;
  } cases[] = {
      {"plugin:os|locale", {"main", "main", remote}, true},
      {"plugin:os|locale", {"sub-common-window", "x", remote}, true},
      {"plugin:os|locale", {"x", "x", remote}, false},
      {"plugin:os|locale", {"main", "main", "https://unknown.example/DEV2"}, false},
      {"plugin:os|hostname", {"main", "main", remote}, false},
      {"plugin:no-such-plugin|anything", {"main", "main", remote}, false},
  };
  for (const auto& c : cases) {
    auto reply = bridge.call(c.cmd, Json::object(), c.origin);
    if (c.allowed)
      EXPECT_TRUE(reply.contains("ok")) << c.cmd << " " << reply;
    else
      EXPECT_EQ(reply, (Json{{"err", "Command " + std::string(c.cmd) + " not allowed by ACL"}})) << c.origin.url;
  }
  EXPECT_EQ(bridge.finish(), 0);
}

TEST(PageBridge, ReportsLinesItCannotReadAndGoesOn) {
  test_support::BridgeProcess bridge;
  for (const char* line : {"not json", "[1,2]", "{\"cmd\":5}", "{\"channel\":-1}", "{\"what\":1}"}) {
    auto reply = bridge.send_raw(line);
    ASSERT_TRUE(reply) << line;
    EXPECT_TRUE(reply->contains("error")) << line << " -> " << *reply;
  }
  bridge.create_channel(7);
  EXPECT_EQ(bridge.call("version"), (Json{{"err", "Command version not found"}}));
  EXPECT_EQ(bridge.finish(), 0);
}

// The parser would stop at the NUL and answer the call before it; the line is refused whole.
TEST(PageBridge, RefusesALineHoldingANulByte) {
  using namespace std::string_literals;
  test_support::BridgeProcess bridge;
  const Json refused = {{"error", "not a JSON value"}};
  for (const auto& line : {R"({"id":1,"cmd":"plugin:os|locale"})"s + '\0' + "garbage",
                           R"({"id":3,"cmd":"version"})"s + '\0' + std::string(300, '[')}) {
    auto reply = bridge.send_raw(line);
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, refused) << *reply;
  }
  EXPECT_EQ(bridge.call("version"), (Json{{"err", "Command version not found"}}));
  EXPECT_EQ(bridge.finish(), 0);
}

std::string nested_array(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The whole line counts: a value at depth d inside the line's object nests d + 1 levels.
TEST(PageBridge, RefusesLinesNestedDeeperThanTheLimitAndAnswersTheRest) {
  test_support::BridgeProcess bridge;
  const std::size_t limit = shell::max_page_json_depth;
  const Json refused = {{"error", "JSON nested deeper than 256 levels"}};

  // At the limit: the call is answered, its id written back whole.
  auto deep_id = nested_array(limit - 1);
  auto reply = bridge.send_raw(R"({"cmd":"version","id":)" + deep_id + "}");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->value("err", ""), "Command version not found");
  EXPECT_EQ(shell::dump_compact(reply->at("id")), deep_id);

  bridge.process().write_line(R"({"cmd":"plugin:sse|stop_sse","id":1000,"args":{"channelId":)" +
                              nested_array(limit - 2) + "}}");
  EXPECT_TRUE(bridge.answer(1000).contains("err"));

  struct Case {
    const char* what;
    std::string line;
  } above[] = {
      {"id", R"({"cmd":"version","id":)" + nested_array(limit) + "}"},
      {"args", R"({"cmd":"plugin:sse|stop_sse","id":1,"args":{"channelId":)" + nested_array(limit - 1) + "}}"},
      {"sse headers",
       R"({"cmd":"plugin:sse|start_sse","id":2,"args":{"channelId":1,"config":{"url":"http://127.0.0.1:9/",)"
       R"("headers":{"a":)" +
           nested_array(limit - 3) + "}}}}"},
      {"far above", R"({"cmd":"version","id":)" + nested_array(100000) + "}"},
  };
  for (const auto& c : above) {
    auto error = bridge.send_raw(c.line);
    ASSERT_TRUE(error) << c.what;
    EXPECT_EQ(*error, refused) << c.what;
  }
  EXPECT_EQ(bridge.call("version"), (Json{{"err", "Command version not found"}}));
  EXPECT_EQ(bridge.finish(), 0);
}

TEST(PageBridge, RefusesOptionsItCannotApply) {
  const std::vector<std::vector<std::string>> refused = {
      {"--no-such-option", "x"},
      {"--trust-ca", "/no/such/file.pem"},
      {"--asr-endpoint", "google=localhost"},
      {"--asr-endpoint", "tencent"},
      {"--trust-ca"},
  };
  for (const auto& options : refused) {
    test_support::BridgeProcess bridge(options);
    EXPECT_EQ(bridge.finish(), 2) << options.front();
  }
  test_support::BridgeProcess accepted({"--asr-endpoint", "baidu=127.0.0.1:9443"});
  EXPECT_EQ(accepted.call("version"), (Json{{"err", "Command version not found"}}));
  EXPECT_EQ(accepted.finish(), 0);
}

// The program's own table: whatever directory the build packed.
TEST(PageBridge, ShowsWhatTheLocalOriginServes) {
  test_support::BridgeProcess bridge;
  auto answer = bridge.send_raw(R"({"local":"/login/signin"})");
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["local"], "/login/signin");
  EXPECT_EQ((*answer)["status"], 200);
  EXPECT_EQ((*answer)["headers"]["Content-Type"], "text/html");
  const std::string policy = (*answer)["headers"]["Content-Security-Policy"];
  EXPECT_NE(policy.find("script-src 'self' 'unsafe-eval' " + std::string(config::hosts::web_main_origin)),
            std::string::npos)
      << policy;
  std::ifstream index(FRONT_END_DIR "/index.html", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(index)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(base64_of(bytes), (*answer)["body"]);
  EXPECT_EQ(bridge.finish(), 0);
}

// The three ready-made plug-ins answer through the bridge with the program's
// grants; the cookie file appears in the cache folder the bridge was given.
TEST(PageBridge, ReachesTheReadyMadePlugins) {
  test_support::TempDir cache;
  test_support::BridgeProcess bridge({}, {"XDG_CACHE_HOME=" + cache.path()});
  const shell::CallOrigin page{"main", "main", std::string(config::hosts::web_main_origin) + "/DEV2"};
  const std::string outside = std::string(config::hosts::web_main_origin) + "/api";
  struct Case {
    const char* cmd;
    Json args;
    Json reply;
  } cases[] = {
      {"plugin:os|platform", Json::object(), {{"err", "Command platform not found"}}},
      {"plugin:shell|open",
       {{"path", "file:///etc/passwd"}},
       {{"err", "cannot open \"file:///etc/passwd\": only mailto:, tel:, http:// and https:// addresses are opened"}}},
      {"plugin:http|fetch",
       {{"clientConfig", {{"method", "GET"}, {"url", outside}}}},
       {{"err", "url not allowed by the HTTP scope: " + outside}}},
      {"plugin:http|fetch_read_body", {{"rid", 99}}, {{"err", "no request or response with id 99"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(bridge.call(c.cmd, c.args, page), c.reply) << c.cmd;
  EXPECT_TRUE(bridge.call("plugin:os|locale", Json::object(), page).contains("ok"));
  EXPECT_EQ(bridge.finish(), 0);
  EXPECT_TRUE(
      std::filesystem::is_regular_file(std::filesystem::path(cache.path()) / "com.quillora.macos.app" / ".cookies"));
}

// Beside the capture plug-ins' private runtimes, a thread per processor each,
// the idle program keeps a few threads of its own: the main thread, the shared
// runtime's, and single threads of the shell and the plug-ins. A pool that
// grows with the processors (Asio's system context, a shared runtime sized by
// the core count) shows here.
TEST(PageBridge, IdleThreadsBesideTheCaptureRuntimesDoNotGrowWithTheProcessors) {
  test_support::TempDir cache;
  test_support::BridgeProcess bridge({}, {"XDG_CACHE_HOME=" + cache.path()});
  EXPECT_EQ(bridge.call("version"), (Json{{"err", "Command version not found"}}));
  const auto tasks = std::filesystem::path("/proc") / std::to_string(bridge.process().pid()) / "task";
  const auto threads = static_cast<std::size_t>(
      std::distance(std::filesystem::directory_iterator(tasks), std::filesystem::directory_iterator()));
  const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t own_singles = 5;
  EXPECT_LE(threads, 2 * processors + 1 + app::shared_runtime_threads + own_singles)
      << "on " << processors << " processors";
  EXPECT_EQ(bridge.finish(), 0);
}

void put_u32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xff);
}

// A PNG of `side` by `side` black pixels of one bit each: a few kilobytes to
// send, and as slow to decode as any image of its size.
std::string black_png(std::uint32_t side) {
  auto chunk = [](std::string& out, const char* type, const std::string& data) {
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    out += body;
    put_u32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
  };
  std::string header;
  put_u32(header, side);
  put_u32(header, side);
  header += std::string{1, 0, 0, 0, 0};  // bit depth 1, grey
  std::string rows;
  for (std::uint32_t y = 0; y < side; ++y) rows += std::string(1 + (side + 7) / 8, '\0');
  uLongf size = compressBound(rows.size());
  std::string packed(size, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(rows.data()), rows.size());
  packed.resize(size);
  std::string out = "\x89PNG\r\n\x1a\n";
  chunk(out, "IHDR", header);
  chunk(out, "IDAT", packed);
  chunk(out, "IEND", "");
  return out;
}

// The largest images decode one at a time for seconds each, so most of these
// are still queued when the input ends: whatever the bridge answers each
// (decoded, refused, or ended by the shut-down), every call has exactly one
// answer line by the time the bridge exits.
TEST(PageBridge, EveryCallHasOneAnswerLineAlsoWhenTheInputEndsWithCallsQueued) {
  test_support::BridgeProcess bridge;
  const std::string png = black_png(8192);
  const Json args = {{"bytes", std::vector<std::uint8_t>(png.begin(), png.end())}};
  std::map<int, int> lines_per_call;
  for (int i = 0; i < 12; ++i) lines_per_call[bridge.send_call("plugin:image|from_bytes", args)] = 0;
  bridge.process().close_stdin();
  while (auto line = bridge.process().read_line(std::chrono::seconds(60))) {
    const Json answer = Json::parse(*line);
    ASSERT_TRUE(answer.contains("ok") || answer.contains("err")) << *line;
    ++lines_per_call.at(answer.at("id").get<int>());
  }
  EXPECT_EQ(bridge.process().wait(), 0);
  for (const auto& [id, lines] : lines_per_call) EXPECT_EQ(lines, 1) << "call " << id;
}

TEST(PageBridge, AnUnusableCacheFolderEndsStartUpWith101) {
  test_support::TempDir dir;
  auto blocker = dir.path() + "/plain-file";
  std::ofstream(blocker) << "x";
  test_support::BridgeProcess bridge({}, {"XDG_CACHE_HOME=" + blocker});
  EXPECT_EQ(bridge.finish(), 101);
}

}  // namespace
