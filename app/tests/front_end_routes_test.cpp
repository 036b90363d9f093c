// Every route of the front end's router, as the page bridge's local origin
// serves it: the index page, with a policy that admits exactly the built
// scripts and the index page's own script elements.

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "fixture.hpp"
#include "html_scripts.hpp"
#include "test_support/bridge_process.hpp"

namespace {

using shell::Json;

// Cuts out the script-src directive up to the next semicolon, or to the end if none follows. It
// collects every quoted sha256 source in it, so the order and duplicates don't matter.
std::set<std::string> script_src_hashes(const std::string& policy) {
  auto start = policy.find("script-src");
  auto directive = policy.substr(start, policy.find(';', start) - start);
  static const std::regex hash("'sha256-[A-Za-z0-9+/=]+'");
  std::set<std::string> hashes;
  for (std::sregex_iterator it(directive.begin(), directive.end(), hash), end; it != end; ++it)
    hashes.insert(it->str());
  return hashes;
}

// The expected set holds the hash of each built .js file below the front-end folder and of each
// inline script in index.html.
std::set<std::string> built_script_hashes() {
  std::set<std::string> hashes;
  for (const auto& [path, bytes] : fixture::files_below(FRONT_END_DIR))
    if (path.ends_with(".js")) hashes.insert(fixture::csp_hash(bytes));
  for (const auto& text : asset_pack::script_texts(fixture::read_bytes(FRONT_END_DIR "/index.html")))
    hashes.insert(fixture::csp_hash(text));
  return hashes;
}

TEST(FrontEndRoutes, EachRouteIsTheIndexPageWithTheHashesOfTheBuiltScripts) {
  const auto expected = built_script_hashes();
  // More than one hash is required, so that a missing or empty build fails here instead of
  // matching an equally empty policy.
  ASSERT_GT(expected.size(), 1u) << "no built scripts below " FRONT_END_DIR;
  test_support::BridgeProcess bridge;
  for (const char* route : {"/", "/Home", "/login", "/login/signin", "/login/signin-cn", "/login/signup",
                            "/login/forget-password", "/document", "/document/policy"}) {
    auto answer = bridge.send_raw(Json{{"local", route}}.dump());
    ASSERT_TRUE(answer) << route;
    EXPECT_EQ((*answer)["status"], 200) << route;
    EXPECT_EQ((*answer)["headers"]["Content-Type"], "text/html") << route;
    // A missing policy reads as "", which gives an empty hash set and fails the comparison below.
    const std::string policy = (*answer)["headers"].value("Content-Security-Policy", "");
    EXPECT_EQ(script_src_hashes(policy), expected) << route << ": " << policy;
  }
  EXPECT_EQ(bridge.finish(), 0);
}

}  // namespace
