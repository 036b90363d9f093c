// Recognition sessions against a local provider that plays each service's side.
#include "audio_manager/asr/ws_client.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <regex>
#include <stdexcept>

#include "asr/bytedance/bytedance.hpp"
#include "audio_manager/asr/endpoints.hpp"
#include "mock_provider.hpp"
#include "shell/net/tls_context.hpp"
#include "test_support/subprocess.hpp"
#include "test_support/test_ca.hpp"

namespace audio_manager::asr {
// Lets googletest print a state in failure messages; names are indexed by the kind's integer
// value, so they follow the order of WsState::Kind.
void PrintTo(const WsState& state, std::ostream* out) {
  static constexpr const char* names[] = {"Started", "Closed", "Error"};
  *out << names[static_cast<int>(state.kind)];
  if (state.kind == WsState::Kind::Error) *out << "(" << state.error << ")";
}
}  // namespace audio_manager::asr

namespace {

using namespace audio_manager::asr;
using namespace audio_manager::testing;
using namespace std::chrono_literals;
using shell::Json;
using Bytes = std::vector<std::uint8_t>;

// Upper bound for every wait in these tests, so a hung session fails the test instead of stalling
// it.
constexpr auto wait_limit = 20s;
// Used both by the client config and by the provider's check; a mismatch between them makes the
// provider refuse.
const std::string tencent_secret = "tencent-secret/key+";
const std::string bytedance_token = "bytedance-token";

// ---- the provider's checks, written independently of the client -------------

std::string expected_tencent_signature(const std::string& string_to_sign) {
  // Computes HMAC-SHA1 of the string to sign with OpenSSL directly: the 20-byte digest
  // base64-encodes to 28 characters, which fit the 32-character buffer, and the buffer is cut to
  // the length EVP_EncodeBlock returns.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha1(), tencent_secret.data(), static_cast<int>(tencent_secret.size()),
       reinterpret_cast<const unsigned char*>(string_to_sign.data()), string_to_sign.size(), digest, &length);
  std::string b64(32, '\0');
  b64.resize(static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), digest, length)));
  std::string encoded;
  // Percent-encodes the three base64 characters that are not URL-safe: +, / and =.
  for (char c : b64) {
    if (c == '+')
      encoded += "%2B";
    else if (c == '/')
      encoded += "%2F";
    else if (c == '=')
      encoded += "%3D";
    else
      encoded += c;
  }
  return encoded;
}

// Refuses the upgrade with 401 unless the signature parameter matches; the string to sign is the
// Host header followed by the target up to the signature, and 11 is the length of "&signature=".
// nullopt lets the upgrade go ahead.
std::optional<int> tencent_check(const UpgradeRequest& request) {
  auto at = request.target.rfind("&signature=");
  if (at == std::string::npos) return 401;
  auto string_to_sign = request.headers.at("host") + request.target.substr(0, at);
  if (request.target.substr(at + 11) != expected_tencent_signature(string_to_sign)) return 401;
  return std::nullopt;
}

std::optional<int> bytedance_check(const UpgradeRequest& request) {
  auto header = request.headers.find("authorization");
  // The expected value is Bearer, a semicolon, a blank and the token.
  if (header == request.headers.end() || header->second != "Bearer; " + bytedance_token) return 401;
  return std::nullopt;
}

// Checks a client frame's fixed header for message type `type`, JSON and gzip, and that the
// big-endian length counts the bytes after the eight-byte prefix, then returns the inflated
// payload; on a short frame or failed inflate it records the failure and returns no bytes.
Bytes gunzip_frame_payload(const std::string& frame, std::uint8_t type) {
  EXPECT_GE(frame.size(), 8u);
  if (frame.size() < 8) return {};
  EXPECT_EQ(static_cast<std::uint8_t>(frame[0]), 0x11);
  // The type sits in the high nibble of the second byte, so type 2 expects 0x20.
  EXPECT_EQ(static_cast<std::uint8_t>(frame[1]), type << 4);
  EXPECT_EQ(static_cast<std::uint8_t>(frame[2]), 0x11);
  EXPECT_EQ(static_cast<std::uint8_t>(frame[3]), 0x00);
  std::uint32_t length = 0;
  for (int i = 4; i < 8; ++i) length = (length << 8) | static_cast<std::uint8_t>(frame[i]);
  EXPECT_EQ(length, frame.size() - 8);
  Bytes compressed(frame.begin() + 8, frame.end());
  auto payload = decompress_data(compressed);
  EXPECT_TRUE(payload) << payload.error();
  return payload ? *payload : Bytes{};
}

std::string server_response_frame(const std::string& json) {
  auto compressed = compress_data(Bytes(json.begin(), json.end()));
  // A server frame of type 9 with JSON and gzip; the four bytes 0 0 0 1 come out as payload_size 1
  // when the client decodes it, and the compressed member follows them.
  std::string frame{0x11, static_cast<char>(0x90), 0x11, 0x00, 0, 0, 0, 1};
  frame.append(compressed->begin(), compressed->end());
  return frame;
}

// ---- the session's side --------------------------------------------------------

ASRConfig tencent_config(std::string secret = tencent_secret) {
  // A secret other than tencent_secret makes the signature fail the provider's check.
  return {ASRConfig::Tencent{
      {.appid = 1250000, .secret_id = "sid", .secret_key = std::move(secret), .engine_model_type = "16k_zh"}}};
}
ASRConfig bytedance_config(std::string token = bytedance_token) {
  // A token other than bytedance_token fails bytedance_check.
  return {ASRConfig::ByteDance{{.app = {"app-1", std::move(token), "cluster-1"}}}};
}
ASRConfig baidu_config() {
  // These values match the START message the Baidu session test expects.
  return {ASRConfig::Baidu{
      {.appid = 42, .appkey = "baidu-key", .dev_pid = 15372, .cuid = "cuid-1", .format = "pcm", .sample = 16000}}};
}

// Collects what the result callback receives, across threads, in arrival order.
class Results {
 public:
  Results() = default;
  // Values holding the key `throw_on` make the callback throw instead.
  explicit Results(std::string throw_on) : throw_on_(std::move(throw_on)) {}

  // The callback captures this, so a Results must outlive every session given its callback; a
  // value holding throw_on_ throws before it is stored, so it never reaches values_.
  ResultCallback callback() {
    return make_result_callback([this](Json value) {
      if (!throw_on_.empty() && value.contains(throw_on_)) throw std::runtime_error("callback failed");
      std::lock_guard lock(mutex_);
      values_.push_back(std::move(value));
      changed_.notify_all();
    });
  }
  std::optional<Json> next() {
    std::unique_lock lock(mutex_);
    // Waits up to wait_limit for a value; nullopt means none arrived in time.
    if (!changed_.wait_for(lock, wait_limit, [&] { return !values_.empty(); })) return std::nullopt;
    auto value = values_.front();
    values_.pop_front();
    return value;
  }
  std::size_t pending() {
    std::lock_guard lock(mutex_);
    return values_.size();
  }

 private:
  std::string throw_on_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Json> values_;
};

// Keeps every thread of a runtime busy from grab() to release(), so that what
// a peer does in between has reached the client's socket before the client
// can act on any of it.
class RuntimeHold {
 public:
  explicit RuntimeHold(shell::Runtime& runtime) : runtime_(runtime) {}
  ~RuntimeHold() { release(); }
  RuntimeHold(const RuntimeHold&) = delete;
  RuntimeHold& operator=(const RuntimeHold&) = delete;

  // Returns once every thread of the runtime is held, or the hold released.
  void grab() {
    // One blocking job per thread: each counts itself held and then waits for release, so no other
    // work can run on that thread meanwhile.
    const auto threads = runtime_.thread_count();
    for (std::size_t i = 0; i < threads; ++i)
      boost::asio::post(runtime_.executor(), [state = state_] {
        std::unique_lock lock(state->lock);
        ++state->held;
        state->changed.notify_all();
        state->changed.wait(lock, [&] { return state->released; });
      });
    std::unique_lock lock(state_->lock);
    // Returning on released as well keeps grab from waiting forever when release comes first.
    state_->changed.wait(lock, [&] { return state_->held == threads || state_->released; });
  }
  void release() {
    {
      std::lock_guard lock(state_->lock);
      // Setting the flag under the lock and then notifying wakes both the held jobs and a waiting
      // grab.
      state_->released = true;
    }
    state_->changed.notify_all();
  }

 private:
  // Shared with the held jobs, which may still be leaving after the hold is gone.
  struct State {
    std::mutex lock;
    std::condition_variable changed;
    std::size_t held = 0;
    bool released = false;
  };
  shell::Runtime& runtime_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

struct Certificates {
  // Removed when the program ends, after the last test.
  test_support::TempDir trusted_dir, wrong_host_dir, untrusted_dir;
  // Trusted authority, server named localhost and 127.0.0.1.
  test_support::TestCa trusted = test_support::make_test_ca(trusted_dir.path());
  // Trusted authority, server named otherwise.
  test_support::TestCa wrong_host = test_support::make_test_ca(wrong_host_dir.path(), {"wrong.invalid"});
  // Authority nobody trusts.
  test_support::TestCa untrusted = test_support::make_test_ca(untrusted_dir.path());

  // Only two authorities are added to the trust store; untrusted never is, so its server must fail
  // verification.
  Certificates() {
    EXPECT_TRUE(shell::net::trust_extra_ca_file(trusted.ca_cert));
    EXPECT_TRUE(shell::net::trust_extra_ca_file(wrong_host.ca_cert));
  }
};

const Certificates& certificates() {
  // Built once on first use, so the certificates are made and trusted before the first session
  // opens and are shared by every test.
  static Certificates made;
  return made;
}

class WsClientTest : public ::testing::Test {
 public:
  // Starts a new provider with this certificate and points all three providers' endpoints at host
  // and its port, so every session in the test reaches it.
  void serve(const std::string& cert, const std::string& key, const std::string& host = "localhost") {
    server_ = std::make_unique<MockProviderServer>(cert, key);
    const auto port = std::to_string(server_->port());
    for (const char* provider : {"tencent", "bytedance", "baidu"})
      ASSERT_TRUE(override_asr_endpoint(std::string(provider) + "=" + host + ":" + port));
  }
  void SetUp() override { serve(certificates().trusted.leaf_cert, certificates().trusted.leaf_key); }

  // Runs WsClient::new_ on the test's runtime and waits for its result; the promise is moved into
  // the coroutine so it lives until set, and a timeout becomes an error result.
  base::Result<WsClient> open(ASRConfig config, std::optional<ResultCallback> callback) {
    std::promise<base::Result<WsClient>> opened;
    auto future = opened.get_future();
    shell::spawn(
        runtime_.executor(),
        [](std::promise<base::Result<WsClient>> promise, ASRConfig c,
           std::optional<ResultCallback> cb) -> shell::Task<> {
          promise.set_value(co_await WsClient::new_(std::move(c), std::move(cb)));
        }(std::move(opened), std::move(config), std::move(callback)),
        "open session");
    if (future.wait_for(wait_limit) != std::future_status::ready) return base::fail("opening timed out");
    return future.get();
  }
  base::Status send(const WsClient& client, Bytes data) {
    // Sends on the runtime and waits, turning a hang into a failure result.
    auto future =
        boost::asio::co_spawn(runtime_.executor(), client.send_data(std::move(data)), boost::asio::use_future);
    if (future.wait_for(wait_limit) != std::future_status::ready) return base::fail("send timed out");
    return future.get();
  }
  void close(const WsClient& client) {
    auto future = boost::asio::co_spawn(runtime_.executor(), client.close(), boost::asio::use_future);
    ASSERT_EQ(future.wait_for(wait_limit), std::future_status::ready);
  }
  // The states until the channel ends; every sender must be gone for it to end.
  static std::vector<WsState> remaining_states(const WsStateReceiver& rx) {
    std::vector<WsState> states;
    WsState state;
    while (rx.recv_for(wait_limit, state) == WsStateReceiver::Outcome::received) states.push_back(state);
    return states;
  }
  static WsState next_state(const WsStateReceiver& rx) {
    WsState state;
    EXPECT_EQ(rx.recv_for(wait_limit, state), WsStateReceiver::Outcome::received);
    return state;
  }

  // Opens a session of `config` and accepts it on the provider side, consuming the first message.
  std::pair<WsClient, std::shared_ptr<MockConnection>> open_accepted(ASRConfig config, Results& results) {
    // A Tencent session sends nothing of its own before audio; the other two send a first message,
    // which is read off here so that later receives see only what the test causes.
    bool first_message = !std::holds_alternative<ASRConfig::Tencent>(config.value);
    auto client = open(std::move(config), results.callback());
    EXPECT_TRUE(client) << client.error();
    auto connection = server_->accept_next();
    EXPECT_TRUE(connection);
    if (first_message && connection) {
      EXPECT_TRUE(connection->receive());
    }
    return {std::move(*client), connection};
  }

  // Four worker threads for client sessions; RuntimeHold has to block all four.
  shell::Runtime runtime_{4};
  std::unique_ptr<MockProviderServer> server_;
};

TEST_F(WsClientTest, TencentSessionIsSignedAndStartsWithAudio) {
  server_->set_upgrade_check(tencent_check);
  Results results;
  auto client = open(tencent_config(), results.callback());
  ASSERT_TRUE(client) << client.error();
  auto connection = server_->accept_next();
  ASSERT_TRUE(connection);
  // Tencent's parameters are sorted by name, and the signature ends in %3D because a base64 SHA-1
  // digest has one padding character.
  const std::regex query(
      "/asr/v2/1250000\\?engine_model_type=16k_zh&expired=(\\d+)&needvad=1&nonce=(\\d+)&secretid=sid"
      "&timestamp=(\\d+)&voice_format=1&voice_id=(\\d+)&signature=[A-Za-z0-9%]+%3D");
  std::smatch parts;
  ASSERT_TRUE(std::regex_match(connection->request().target, parts, query)) << connection->request().target;
  // expired is nonce plus 1800 seconds, and nonce, timestamp and voice_id are the same number.
  EXPECT_EQ(std::stoll(parts[1]), std::stoll(parts[2]) + 1800);
  EXPECT_EQ(parts[2], parts[3]);
  EXPECT_EQ(parts[3], parts[4]);
  EXPECT_EQ(next_state(client->state_rx), WsState::started());

  // Audio goes out as plain binary frames, and an empty block is still sent as an empty frame.
  ASSERT_TRUE(send(*client, {1, 2, 3}));
  ASSERT_TRUE(send(*client, {}));
  auto first = connection->receive();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->kind, PeerMessage::Kind::binary);
  EXPECT_EQ(first->data, std::string("\x01\x02\x03", 3));
  auto empty = connection->receive();
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->kind, PeerMessage::Kind::binary);
  EXPECT_EQ(empty->data, "");

  // With the wrong secret the provider answers 401 and the opening error mentions declined.
  auto refused = open(tencent_config("wrong secret"), results.callback());
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("declined"), std::string::npos) << refused.error();
}

TEST_F(WsClientTest, ByteDanceSessionSendsBearerHeaderRequestAndFramedAudio) {
  server_->set_upgrade_check(bytedance_check);
  Results results;
  auto client = open(bytedance_config(), results.callback());
  ASSERT_TRUE(client) << client.error();
  auto connection = server_->accept_next();
  ASSERT_TRUE(connection);
  auto request = connection->receive();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->kind, PeerMessage::Kind::binary);
  // The first frame is message type 1 carrying the gzipped request.
  auto json = gunzip_frame_payload(request->data, 1);
  auto payload = Json::parse(json);
  EXPECT_EQ(payload["app"], Json::parse(R"({"appid":"app-1","cluster":"cluster-1","token":"bytedance-token"})"));
  EXPECT_EQ(next_state(client->state_rx), WsState::started());

  // The answer to the first message reaches the callback, decoded.
  connection->send_binary(server_response_frame(R"({"code":1000,"reqid":"r"})"));
  auto answer = results.next();
  ASSERT_TRUE(answer);
  // The reply from server_response_frame reaches the callback as a map with payload_size 1 and the
  // decoded JSON.
  EXPECT_EQ(shell::dump_compact(*answer), R"({"payload_msg":{"code":1000,"reqid":"r"},"payload_size":1})");

  Bytes block(3200);
  // Varying bytes (i * 7 mod 256) make the order of the block's bytes count in the comparison.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 7);
  ASSERT_TRUE(send(*client, block));
  ASSERT_TRUE(send(*client, {}));
  auto audio = connection->receive();
  ASSERT_TRUE(audio);
  // Audio frames are type 2 and gzipped; an empty block still yields a frame holding an empty
  // member.
  EXPECT_EQ(gunzip_frame_payload(audio->data, 2), block);
  auto empty = connection->receive();
  ASSERT_TRUE(empty);
  EXPECT_EQ(gunzip_frame_payload(empty->data, 2), Bytes{});

  auto refused = open(bytedance_config("other-token"), results.callback());
  EXPECT_FALSE(refused);

  // A token holding CR LF is refused while building the upgrade request; the provider's TCP
  // connection count stays the same, so nothing was sent.
  const auto connections = server_->tcp_connections();
  auto unsendable = open(bytedance_config("token\r\nX-Injected: 1"), results.callback());
  ASSERT_FALSE(unsendable);
  EXPECT_EQ(unsendable.error(), "failed to parse header value");
  EXPECT_EQ(server_->tcp_connections(), connections);
}

TEST_F(WsClientTest, BaiduSessionSendsStartAndDeliversResultsButNotPings) {
  Results results;
  auto client = open(baidu_config(), results.callback());
  ASSERT_TRUE(client) << client.error();
  auto connection = server_->accept_next();
  ASSERT_TRUE(connection);
  // The sn is a UUID; this pattern leaves its variant digit open.
  EXPECT_TRUE(
      std::regex_match(connection->request().target,
                       std::regex("/realtime_asr\\?sn=[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}")))
      << connection->request().target;
  auto start = connection->receive();
  ASSERT_TRUE(start);
  EXPECT_EQ(start->kind, PeerMessage::Kind::text);
  EXPECT_EQ(start->data,
            R"({"data":{"appid":42,"appkey":"baidu-key","cuid":"cuid-1","dev_pid":15372,"format":"pcm","lm_id":0,)"
            R"("sample":16000},"type":"START"})");
  EXPECT_EQ(next_state(client->state_rx), WsState::started());

  // The ping, the text and the binary frame are sent in order, but only the two data messages
  // reach the callback.
  connection->send_ping();
  connection->send_text(R"({"type":"MID_TEXT","result":"ni hao","b":1,"a":2})");
  connection->send_binary(server_response_frame(R"({"x":1})"));
  auto text = results.next();
  ASSERT_TRUE(text);
  // Text results are parsed and dumped again with sorted keys.
  EXPECT_EQ(shell::dump_compact(*text), R"({"a":2,"b":1,"result":"ni hao","type":"MID_TEXT"})");
  auto binary = results.next();
  ASSERT_TRUE(binary);
  // A binary message is decoded as a framed server response even on a Baidu session.
  EXPECT_EQ(shell::dump_compact(*binary), R"({"payload_msg":{"x":1},"payload_size":1})");

  ASSERT_TRUE(send(*client, {9, 8}));
  auto audio = connection->receive();
  ASSERT_TRUE(audio);
  EXPECT_EQ(audio->kind, PeerMessage::Kind::binary);
  // Baidu audio is sent raw, without framing or compression.
  EXPECT_EQ(audio->data, std::string("\x09\x08", 2));
}

// One way for a session to end: what the test and the provider do, the states that follow Started,
// and a text that must appear on stderr, or nullptr when none is checked.
struct Course {
  const char* name;
  std::function<void(WsClientTest&, const WsClient&, MockConnection&)> act;
  std::vector<WsState::Kind> states;  // after Started, until the channel ends
  const char* stderr_line;
};

TEST_F(WsClientTest, StatesFollowTheCourseOfEverySession) {
  using K = WsState::Kind;
  // Closing locally yields two Closed states, one from close and one when the read task ends; a
  // provider close yields one; a reset or a message that cannot be decoded yields Error then
  // Closed.
  const Course courses[] = {
      {"closed locally",
       [](WsClientTest& t, const WsClient& c, MockConnection& peer) {
         t.close(c);
         auto close = peer.receive();
         ASSERT_TRUE(close);
         EXPECT_EQ(close->kind, PeerMessage::Kind::close);
       },
       {K::Closed, K::Closed},
       nullptr},
      {"provider closes",
       [](WsClientTest&, const WsClient&, MockConnection& peer) { peer.close(); },
       {K::Closed},
       nullptr},
      {"connection reset",
       [](WsClientTest&, const WsClient&, MockConnection& peer) { peer.reset(); },
       {K::Error, K::Closed},
       nullptr},
      // A message that cannot be decoded ends the session like a failed
      // connection, and the provider is sent a close.
      {"lone brace",
       [](WsClientTest&, const WsClient&, MockConnection& peer) {
         peer.send_text("{");
         auto close = peer.receive();
         ASSERT_TRUE(close);
         EXPECT_EQ(close->kind, PeerMessage::Kind::close);
       },
       {K::Error, K::Closed},
       "Error reading messages: "},
      {"undecodable frame",
       [](WsClientTest&, const WsClient&, MockConnection& peer) {
         peer.send_binary(std::string("\x11\x90", 2));
         auto close = peer.receive();
         ASSERT_TRUE(close);
         EXPECT_EQ(close->kind, PeerMessage::Kind::close);
       },
       {K::Error, K::Closed},
       "Error reading messages: short frame"},
  };
  // bytedance_config and tencent_config take defaulted arguments, so they are wrapped in
  // captureless lambdas; unary + turns those into plain function pointers so all three share one
  // type in the list.
  for (auto make_config : {&baidu_config, +[] { return bytedance_config(); }, +[] { return tencent_config(); }}) {
    for (const auto& course : courses) {
      SCOPED_TRACE(course.name);
      Results results;
      auto [client, connection] = open_accepted(make_config(), results);
      ASSERT_TRUE(connection);
      auto rx = client.state_rx;
      EXPECT_EQ(next_state(rx), WsState::started());
      ::testing::internal::CaptureStderr();
      course.act(*this, client, *connection);
      // The channel ends once the session is dropped and the read task has ended.
      { auto dropped = std::move(client); }
      auto states = remaining_states(rx);
      auto errors = ::testing::internal::GetCapturedStderr();
      std::vector<K> kinds;
      for (const auto& state : states) {
        SCOPED_TRACE(::testing::PrintToString(state));
        kinds.push_back(state.kind);
        if (state.kind == K::Error) {
          EXPECT_FALSE(state.error.empty());
        }
      }
      EXPECT_EQ(kinds, course.states) << ::testing::PrintToString(states);
      if (course.stderr_line) {
        EXPECT_NE(errors.find(course.stderr_line), std::string::npos) << errors;
      }
      // No course sends a valid result, so nothing may reach the callback.
      EXPECT_EQ(results.pending(), 0u);
    }
  }
}

// The caller of a failed opening is told that no session exists: by then the
// read task has ended and nothing of the connection reaches the callback.
TEST_F(WsClientTest, AFailedFirstMessageEndsTheReadTaskBeforeTheFailureIsAnswered) {
  // Two ways a provider fails right after the handshake: a bare reset, or one result and then a
  // reset.
  const std::pair<const char*, MockProviderServer::Script> scripts[] = {
      {"reset after the handshake", {.reset_after_handshake = true}},
      {"a result, then reset", {.greeting = R"({"result":"early"})", .reset_after_handshake = true}},
  };
  for (const auto& [name, script] : scripts) {
    // Only configs that send a first message are tried; Tencent sends none.
    for (auto make_config : {&baidu_config, +[] { return bytedance_config(); }}) {
      SCOPED_TRACE(name);
      // The client reads the handshake's answer only once the reset has
      // arrived, so its first message cannot slip out before it.
      RuntimeHold hold(runtime_);
      // hold is captured by reference and destroyed at the end of each pass, which releases the
      // threads if the reset never came.
      server_->set_upgrade_check([&hold](const UpgradeRequest&) -> std::optional<int> {
        hold.grab();
        return std::nullopt;
      });
      auto held_script = script;
      held_script.after_reset = [&hold] { hold.release(); };
      server_->set_script(held_script);
      // answered turns true once open returns; any callback call after that counts as late.
      std::atomic<bool> answered{false};
      std::atomic<int> late{0};
      auto callback = make_result_callback([&](Json) {
        if (answered) ++late;
      });
      ::testing::internal::CaptureStderr();
      auto client = open(make_config(), callback);
      answered = true;
      ::testing::internal::GetCapturedStderr();
      ASSERT_FALSE(client);
      EXPECT_FALSE(client.error().empty());
      // Only this test still holds the callback: the read task is gone.
      EXPECT_EQ(callback.use_count(), 1);
      EXPECT_EQ(late, 0);
      // The attempted connection is taken off the provider's queue, and the check and script are
      // cleared so the next pass starts plain.
      EXPECT_TRUE(server_->accept_next());
      server_->set_upgrade_check(nullptr);
      server_->set_script({});
    }
  }
}

TEST_F(WsClientTest, CloseTwiceAndSendAfterCloseReportWithoutFailing) {
  Results results;
  auto [client, connection] = open_accepted(tencent_config(), results);
  ASSERT_TRUE(connection);
  EXPECT_EQ(next_state(client.state_rx), WsState::started());
  close(client);
  // Each close call reports Closed, even the second on a session already closed.
  EXPECT_EQ(next_state(client.state_rx), WsState::closed());
  close(client);
  EXPECT_EQ(next_state(client.state_rx), WsState::closed());
  auto after = send(client, {1});
  // Sending after close fails with an error text instead of throwing.
  ASSERT_FALSE(after);
  EXPECT_FALSE(after.error().empty());
  auto rx = client.state_rx;
  { auto dropped = std::move(client); }
  auto rest = remaining_states(rx);
  // Dropping the client leaves one last Closed, from the read task.
  EXPECT_EQ(rest, std::vector<WsState>{WsState::closed()});

  // pre_init builds a client that was never connected; sending on it fails with this exact text.
  auto unconnected = WsClient::pre_init(tencent_config());
  auto refused = send(unconnected, {1});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "WebSocket write not initialized");
}

TEST_F(WsClientTest, ResultsWithoutACallbackArePrintedAndLaterCallbacksDoNotReachTheRunningLoop) {
  Results results;
  // Opened with no callback; set_callback after opening must not reach the read loop already
  // running, which prints results instead.
  auto client = open(tencent_config(), std::nullopt);
  ASSERT_TRUE(client) << client.error();
  client->set_callback(results.callback());
  auto connection = server_->accept_next();
  ASSERT_TRUE(connection);
  EXPECT_EQ(next_state(client->state_rx), WsState::started());
  ::testing::internal::CaptureStdout();
  connection->send_text(R"({"final":1})");
  connection->close();
  EXPECT_EQ(next_state(client->state_rx), WsState::closed());
  auto printed = ::testing::internal::GetCapturedStdout();
  // The printed line shows the received text followed by the no-callback marker.
  EXPECT_NE(printed.find("Received text: {\"final\":1}\n----no  callback:\n"), std::string::npos) << printed;
  EXPECT_EQ(results.pending(), 0u);
}

TEST_F(WsClientTest, ReadTaskOutlivesADroppedSession) {
  Results results;
  auto [client, connection] = open_accepted(baidu_config(), results);
  ASSERT_TRUE(connection);
  { auto dropped = std::move(client); }
  // The read task keeps the callback after the session is dropped, so a later message is still
  // delivered.
  connection->send_text(R"({"late":true})");
  auto late = results.next();
  ASSERT_TRUE(late);
  EXPECT_EQ(*late, Json::parse(R"({"late":true})"));
  // The read task's final Closed goes nowhere; the closing handshake still completes.
  connection->close();
  auto close = connection->receive();
  ASSERT_TRUE(close);
  // The client answers the provider's close with its own close frame.
  EXPECT_EQ(close->kind, PeerMessage::Kind::close);
}

TEST_F(WsClientTest, ACallbackThatThrowsDoesNotEndTheReadLoop) {
  // Values holding the key boom make the callback throw.
  Results results("boom");
  auto [client, connection] = open_accepted(tencent_config(), results);
  ASSERT_TRUE(connection);
  ::testing::internal::CaptureStderr();
  connection->send_text(R"({"boom":1})");
  connection->send_text(R"({"after":2})");
  auto after = results.next();
  auto errors = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(after);
  EXPECT_EQ(*after, Json::parse(R"({"after":2})"));
  // The throw is written to stderr and the next message is still handled.
  EXPECT_NE(errors.find("result callback failed: callback failed"), std::string::npos) << errors;
}

TEST_F(WsClientTest, OpeningFailsOnUntrustedOrMismatchedCertificatesAndClosedPorts) {
  struct Case {
    const test_support::TestCa* server;
    const char* host;
    const char* error;
  };
  // Verification fails before any session reaches the provider, and the message names the cause:
  // an unknown issuer, a host name mismatch, or an IP address mismatch when connecting by address.
  const Case cases[] = {
      {&certificates().untrusted, "localhost",
       "certificate verify failed (SSL routines): unable to get local issuer certificate"},
      {&certificates().wrong_host, "localhost", "certificate verify failed (SSL routines): hostname mismatch"},
      {&certificates().wrong_host, "127.0.0.1", "certificate verify failed (SSL routines): IP address mismatch"},
  };
  for (const auto& c : cases) {
    // serve replaces the provider, so each case gets a fresh port and endpoint.
    serve(c.server->leaf_cert, c.server->leaf_key, c.host);
    for (auto config : {baidu_config(), bytedance_config(), tencent_config()}) {
      auto client = open(config, std::nullopt);
      ASSERT_FALSE(client) << c.error;
      EXPECT_EQ(client.error(), c.error);
      // A zero wait: the provider must have no accepted session queued.
      EXPECT_EQ(server_->accept_next(0ms), nullptr);
    }
  }
  server_.reset();  // nothing listens on the port any more
  // Connecting to a port with no listener fails; only a non-empty error is required.
  auto client = open(baidu_config(), std::nullopt);
  ASSERT_FALSE(client);
  EXPECT_FALSE(client.error().empty());
}

TEST_F(WsClientTest, OpensOnAnAddressTheCertificateNames) {
  serve(certificates().trusted.leaf_cert, certificates().trusted.leaf_key, "127.0.0.1");
  auto client = open(baidu_config(), std::nullopt);
  ASSERT_TRUE(client) << client.error();
  EXPECT_NE(server_->accept_next(), nullptr);
  close(*client);
}

}  // namespace
