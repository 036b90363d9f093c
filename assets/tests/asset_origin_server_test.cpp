/*
 * Checks the origin server against the fixture build: route fallbacks, media types, logged misses,
 * 404s and the Content-Security-Policy header. A LogRecorder captures log events, and TableWithout
 * empties chosen streams so that they fail to decode.
 */
#include "assets/asset_origin_server.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <sstream>

#include "asset_tables/fixture_build.hpp"
#include "config/hosts.hpp"
#include "fixture.hpp"
#include "platform/log.hpp"

namespace {

// The hash source of a script element whose text is empty.
const std::string empty_script_hash = "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='";

// Gives the first header with that name, or "" when there is none.
std::string header(const shell::LocalResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers)
    if (key == name) return value;
  return "";
}

bool has_header(const shell::LocalResponse& response, std::string_view name) {
  for (const auto& entry : response.headers)
    if (entry.first == name) return true;
  return false;
}

// "a x y; b z" -> {a: [x, y], b: [z]}; a directive named twice is kept twice.
std::multimap<std::string, std::vector<std::string>> parse_policy(const std::string& text) {
  std::multimap<std::string, std::vector<std::string>> directives;
  std::stringstream all(text);
  // Each ";"-separated part becomes one entry; ">>" skips the space left after "; ", and the first
  // word is the directive name.
  for (std::string part; std::getline(all, part, ';');) {
    std::stringstream words(part);
    std::string name;
    words >> name;
    std::vector<std::string> sources;
    for (std::string source; words >> source;) sources.push_back(source);
    directives.emplace(name, sources);
  }
  return directives;
}

assets::AssetOriginServer fixture_server(assets::AssetTable table = assets::fixture_build()) {
  // Uses the same configured policy as production, so the policy test below checks the real
  // directives.
  return assets::AssetOriginServer(table, config::security_config().csp);
}

// Collects the log events of one test.
class LogRecorder {
 public:
  LogRecorder() {
    // The sink is process-wide, and a sink may be called from any thread, so events are guarded by
    // the mutex.
    platform::log::set_sink([this](platform::log::Level level, std::string_view target, std::string_view message) {
      std::lock_guard lock(lock_);
      events_.push_back({level, std::string(target), std::string(message)});
    });
  }
  // Clears the sink so that later logging does not reach a destroyed recorder.
  ~LogRecorder() { platform::log::set_sink({}); }
  struct Event {
    platform::log::Level level;
    std::string target;
    std::string message;
  };
  std::vector<Event> events() {
    std::lock_guard lock(lock_);
    return events_;
  }

 private:
  std::mutex lock_;
  std::vector<Event> events_;
};

// "/INDEX.HTML" and "/../index.html" reach the entry page only by fallback, since lookup is exact
// and paths are not normalized; "/images/caf%E9.svg" decodes to U+FFFD, misses and also falls
// back.
TEST(AssetOriginServer, ServesFilesAndFallsBackForRoutes) {
  auto server = fixture_server();
  auto files = fixture::files_below(FIXTURE_DIR);
  struct Case {
    const char* request;
    const char* file;
    const char* type;
  } cases[] = {
      {"/", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/login/signin", "/index.html", "text/html"},
      {"/Home", "/index.html", "text/html"},
      {"/document/policy", "/index.html", "text/html"},
      {"/INDEX.HTML", "/index.html", "text/html"},
      {"/policy", "/policy.html", "text/html"},
      {"/policy.html", "/policy.html", "text/html"},
      {"/docs", "/docs/index.html", "text/html"},
      {"/docs/", "/index.html", "text/html"},
      {"/assets/index-Fx1a2b3c.js", "/assets/index-Fx1a2b3c.js", "text/javascript"},
      {"/assets/index-Fx4d5e6f.css", "/assets/index-Fx4d5e6f.css", "text/css"},
      {"/images/logo.png", "/images/logo.png", "image/png"},
      {"/images/caf%C3%A9.svg", "/images/caf\xC3\xA9.svg", "image/svg+xml"},
      {"/docs/read%20me.txt", "/docs/read me.txt", "text/plain"},
      {"/%69ndex.html", "/index.html", "text/html"},
      {"/.nojekyll", "/.nojekyll", "application/octet-stream"},
      {"/images/caf%E9.svg", "/index.html", "text/html"},
      {"/../index.html", "/index.html", "text/html"},
  };
  for (const auto& c : cases) {
    auto response = server.serve(c.request);
    EXPECT_EQ(response.status, 200) << c.request;
    EXPECT_EQ(response.body, files.at(c.file)) << c.request;
    EXPECT_EQ(header(response, "Content-Type"), c.type) << c.request;
    // A policy header appears exactly when the served table path ends with ".html".
    EXPECT_EQ(has_header(response, "Content-Security-Policy"), std::string_view(c.file).ends_with(".html"))
        << c.request;
  }
}

// "/login/signin" and the "%E9" path each log three misses, while "/images/logo.png" hits first
// and logs nothing. The "%E9" escape appears in the log as the bytes EF BF BD.
TEST(AssetOriginServer, LogsEachMissWithTheNextCandidate) {
  auto server = fixture_server();
  LogRecorder log;
  server.serve("/login/signin");
  server.serve("/images/caf%E9.svg");
  server.serve("/images/logo.png");
  std::vector<std::string> messages;
  for (const auto& event : log.events()) {
    EXPECT_EQ(event.level, platform::log::Level::debug);
    messages.push_back(event.message);
  }
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "asset `/login/signin` not found; fallback to /login/signin.html",
                          "asset `/login/signin.html` not found; fallback to /login/signin/index.html",
                          "asset `/login/signin/index.html` not found; fallback to /index.html",
                          "asset `/images/caf\xEF\xBF\xBD.svg` not found; fallback to /images/caf\xEF\xBF\xBD.svg.html",
                          "asset `/images/caf\xEF\xBF\xBD.svg.html` not found; fallback to "
                          "/images/caf\xEF\xBF\xBD.svg/index.html",
                          "asset `/images/caf\xEF\xBF\xBD.svg/index.html` not found; fallback to /index.html",
                      }));
}

// A copy of the fixture table with chosen streams emptied, so that they do not decode.
struct TableWithout {
  std::vector<assets::AssetRecord> entries;
  assets::AssetIndex index;

  explicit TableWithout(std::initializer_list<std::string_view> paths) : index(assets::fixture_build().index()) {
    auto original = assets::fixture_build();
    entries.assign(index.entries.begin(), index.entries.end());
    for (auto& record : entries)
      for (auto path : paths)
        if (original.blob().substr(record.path_offset, record.path_size) == path) record.data_size = 0;
    index.entries = entries;
  }
  // Pairs the altered index with the fixture's unchanged blob.
  assets::AssetTable table() const { return assets::AssetTable(index, assets::fixture_build().blob()); }
};

// The damaged script misses at all three script candidates and is replaced by the entry page,
// which is why the test expects HTML with a policy and status 200.
TEST(AssetOriginServer, AFileWhoseStreamIsCorruptFallsBackToTheEntryPage) {
  TableWithout damaged({"/assets/index-Fx1a2b3c.js"});
  auto server = fixture_server(damaged.table());
  auto response = server.serve("/assets/index-Fx1a2b3c.js");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, fixture::read_bytes(FIXTURE_DIR "/index.html"));
  EXPECT_EQ(header(response, "Content-Type"), "text/html");
  EXPECT_TRUE(has_header(response, "Content-Security-Policy"));
}

// With "/index.html" unreadable, a request that reaches the final candidate gets 404 and no
// policy.
TEST(AssetOriginServer, NothingToServeIsNotFound) {
  TableWithout damaged({"/index.html"});
  auto server = fixture_server(damaged.table());
  struct Case {
    const char* request;
    const char* error;
  } cases[] = {
      {"/login/signin", "asset not found: login/signin"},
      {"/", "asset not found: index.html"},
      {"/caf%E9", "asset not found: caf\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    auto response = server.serve(c.request);
    EXPECT_EQ(response.status, 404) << c.request;
    EXPECT_EQ(response.body, c.error);
    EXPECT_FALSE(has_header(response, "Content-Security-Policy"));
  }
  // "/policy" still succeeds because its second candidate, "/policy.html", is intact.
  EXPECT_EQ(server.serve("/policy").status, 200);
}

// The expected hashes are computed from the bodies actually served for each ".js" path, so they
// match what the browser would check.
TEST(AssetOriginServer, PagesCarryThePolicyWithTheHashesOfTheServedScripts) {
  auto server = fixture_server();
  auto table = assets::fixture_build();
  std::vector<std::string> script_hashes;
  for (const auto& [path, stream] : table.list())
    if (path.ends_with(".js")) script_hashes.push_back(fixture::csp_hash(server.serve(path).body));
  std::sort(script_hashes.begin(), script_hashes.end());
  // The hashes are sorted here and again below, so only their set is compared, not their order.
  ASSERT_EQ(script_hashes.size(), 3u);

  const std::string web(config::hosts::web_main_origin);
  auto expect_policy = [&](const char* request, std::vector<std::string> own_hashes) {
    auto policy = parse_policy(header(server.serve(request), "Content-Security-Policy"));
    ASSERT_EQ(policy.size(), 4u) << request;
    EXPECT_EQ(policy.find("default-src")->second, (std::vector<std::string>{"'self'", web}));
    EXPECT_EQ(policy.find("connect-src")->second, (std::vector<std::string>{"'self'", web, "ipc:", "quillora:"}));
    EXPECT_EQ(policy.find("img-src")->second, (std::vector<std::string>{"'self'", "asset:", "http://asset.localhost"}));
    auto script_src = policy.find("script-src")->second;
    ASSERT_GE(script_src.size(), 3u) << request;
    // The configured sources come first, in order, and the appended hashes follow them.
    EXPECT_EQ(std::vector(script_src.begin(), script_src.begin() + 3),
              (std::vector<std::string>{"'self'", "'unsafe-eval'", web}));
    std::vector<std::string> hashes(script_src.begin() + 3, script_src.end());
    std::vector<std::string> expected = script_hashes;
    expected.insert(expected.end(), own_hashes.begin(), own_hashes.end());
    std::sort(hashes.begin(), hashes.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(hashes, expected) << request;
  };
  expect_policy("/", {empty_script_hash});
  // This falls back to the entry page, so it carries "/index.html"'s own hash.
  expect_policy("/login/signin", {empty_script_hash});
  expect_policy("/policy", {fixture::csp_hash("document.documentElement.dataset.inline = \"ran\";")});
  // "/docs" serves "/docs/index.html", which has no script elements of its own.
  expect_policy("/docs", {});
}

}  // namespace
