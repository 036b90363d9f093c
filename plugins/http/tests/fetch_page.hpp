#pragma once
// The page side of the "http" plug-in in tests: an application with only that
// plug-in, its calls as the page makes them, and servers over HTTP and HTTPS.

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "http_plugin/plugin.hpp"
#include "shell/app.hpp"
#include "shell/net/tls_context.hpp"
#include "support/gate.hpp"
#include "support/loopback_http_server.hpp"
#include "test_support/subprocess.hpp"
#include "test_support/test_ca.hpp"

namespace http_test {

using namespace sse_test;
using shell::Json;

// Admits every call and hands the "http" commands a scope of the given origins.
class ScopeAuthority final : public shell::Authority {
 public:
  explicit ScopeAuthority(std::vector<std::string> origins) {
    for (auto& origin : origins) scope_.allow.push_back({{"url", origin}});
  }
  bool allows(std::string_view, std::string_view, const shell::CallOrigin&) const override { return true; }
  shell::CommandScopes scopes(std::string_view plugin, std::string_view, const shell::CallOrigin&) const override {
    if (plugin != "http") return {};
    return {scope_};
  }

 private:
  shell::CommandScope scope_;
};

// Body bytes as the page receives them, as text.
inline std::string text_of(const Json& bytes) {
  std::string text;
  for (const auto& byte : bytes) text.push_back(static_cast<char>(byte.get<std::uint8_t>()));
  return text;
}

// The application with only the "http" plug-in, its cache under `cache_home`.
class Page {
 public:
  Page(const std::string& cache_home, std::vector<std::string> scope) {
    shell::Builder builder;
    builder.plugin(http_plugin::init(
        {"com.example.test", [cache_home]() -> base::Result<std::filesystem::path> { return cache_home; }}));
    auto built = std::move(builder).build(std::make_shared<ScopeAuthority>(std::move(scope)), 1);
    EXPECT_TRUE(built) << built.error();
    if (built) app_ = std::move(*built);
  }
  ~Page() {
    if (app_) app_->handle_run_event(shell::RunEvent::Exit);
  }

  // `document` is the calling page's; none by default.
  std::future<shell::Answer> send_call(const std::string& command, Json args,
                                       std::shared_ptr<shell::ChannelHost> document = nullptr) {
    auto answer = std::make_shared<std::promise<shell::Answer>>();
    auto future = answer->get_future();
    app_->invoke("plugin:http|" + command, std::move(args), {}, std::move(document),
                 [answer](shell::Answer a) { answer->set_value(std::move(a)); });
    return future;
  }
  shell::Answer call(const std::string& command, Json args, std::shared_ptr<shell::ChannelHost> document = nullptr) {
    auto future = send_call(command, std::move(args), std::move(document));
    if (future.wait_for(patience) != std::future_status::ready) return base::fail("no answer in time");
    return future.get();
  }

  // fetch and fetch_send; the response head or the failure.
  shell::Answer request(const std::string& method, const std::string& url, Json headers = Json::array(),
                        Json data = nullptr) {
    auto rid =
        call("fetch", {{"clientConfig", {{"method", method}, {"url", url}, {"headers", headers}, {"data", data}}}});
    if (!rid) return rid;
    return call("fetch_send", {{"rid", *rid}});
  }
  // Every body read until the end, each part as text.
  std::vector<std::string> read_all(const Json& rid) {
    std::vector<std::string> parts;
    for (;;) {
      auto part = call("fetch_read_body", {{"rid", rid}});
      if (!part) {
        parts.push_back("error: " + part.error());
        return parts;
      }
      if (part->empty()) return parts;
      parts.push_back(text_of(*part));
    }
  }
  shell::App& app() { return *app_; }

 private:
  std::unique_ptr<shell::App> app_;
};

// A response head that announces `length` body bytes.
inline std::string reply_head(std::string_view status, std::size_t length, std::string_view extra_headers = {}) {
  return "HTTP/1.1 " + std::string(status) + "\r\nConnection: close\r\nContent-Length: " + std::to_string(length) +
         "\r\n" + std::string(extra_headers) + "\r\n";
}

inline std::string reply(std::string_view status, std::string_view extra_headers = {}, std::string_view body = {}) {
  return reply_head(status, body.size(), extra_headers) + std::string(body);
}

// Runs each case over HTTP (false) and HTTPS (true), with a certificate
// authority made for the suite.
class SchemeTest : public ::testing::TestWithParam<bool> {
 protected:
  static void SetUpTestSuite() {
    certificates_dir = new test_support::TempDir();
    ca = new test_support::TestCa(test_support::make_test_ca(certificates_dir->path()));
    ASSERT_TRUE(shell::net::trust_extra_ca_file(ca->ca_cert));
  }
  static void TearDownTestSuite() {
    delete ca;
    delete certificates_dir;
  }
  static std::optional<TlsFiles> tls() {
    if (!GetParam()) return std::nullopt;
    return TlsFiles{ca->leaf_cert, ca->leaf_key};
  }
  static std::string origin(const LoopbackHttpServer& server) {
    return server.url("", GetParam() ? "localhost" : "127.0.0.1");
  }

  static inline test_support::TempDir* certificates_dir = nullptr;
  static inline test_support::TestCa* ca = nullptr;
  test_support::TempDir cache;
};

}  // namespace http_test
