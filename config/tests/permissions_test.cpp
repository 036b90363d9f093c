/*
 * Checks the compiled permission tables and the runtime authority built from them. The first
 * fixture reads the compiled manifests and resolved grants and pins their shape: naming rules,
 * counts per module, one entry per context and the fetch scopes. The second fixture builds small
 * hand-written grants to check how RuntimeAuthority decides. It covers deny before allow,
 * local-only entries, the scopes admit hands back and refusal of patterns that do not parse. The
 * last test runs the compiled HTTP scope against concrete addresses.
 */
#include "config/permissions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "config/hosts.hpp"

namespace {

using config::ManifestMap;
using config::ResolvedCommand;
using config::ResolvedPermissions;
using shell::CallOrigin;

// Grant keys have the form plugin:<module>|<command>. The module runs from after the first colon
// to the bar, so plugin:window|set_title gives window.
std::string module_of(const std::string& key) {
  auto start = key.find(':') + 1;
  return key.substr(start, key.find('|') - start);
}

std::string command_of(const std::string& key) { return key.substr(key.find('|') + 1); }

// Core modules appear in grant keys without their core: prefix, so a module not found as a
// manifest key is looked up as core:<module>; window becomes core:window.
std::string manifest_key_of(const std::string& module, const ManifestMap& manifests) {
  return manifests.contains(module) ? module : "core:" + module;
}

// Permission ids are derived from the command: fetch_read_body becomes allow-fetch-read-body.
std::string allow_id(std::string command) {
  std::replace(command.begin(), command.end(), '_', '-');
  return "allow-" + command;
}

class CompiledPermissions : public ::testing::Test {
 protected:
  ManifestMap manifests = config::compiled_manifests();
  ResolvedPermissions permissions = config::compiled_permissions();
};

TEST_F(CompiledPermissions, ManifestsDeclareOneCommandPerPermissionByTheNamingRule) {
  // Map iteration is ordered by key, so this list is in sorted order.
  const std::vector<std::string> keys = {"app-func",    "core",
                                         "core:app",    "core:event",
                                         "core:image",  "core:menu",
                                         "core:path",   "core:resources",
                                         "core:tray",   "core:webview",
                                         "core:window", "desktop-micphone-recorder",
                                         "http",        "mac-speaker-recorder",
                                         "os",          "shell",
                                         "sse"};
  std::vector<std::string> actual;
  std::size_t total = 0;
  for (const auto& [key, manifest] : manifests) {
    actual.push_back(key);
    EXPECT_EQ(manifest.default_set.identifier, "default");
    EXPECT_EQ(manifest.default_set.description, "");
    for (const auto& [id, permission] : manifest.permissions) {
      ++total;
      EXPECT_EQ(id, permission.identifier);
      // Each permission names exactly one command, in allow or in deny, and its id is derived from
      // that command. A deny id swaps the five letters of allow for deny, so deny-fetch instead of
      // allow-fetch.
      ASSERT_EQ(permission.allow.size() + permission.deny.size(), 1u) << key << ":" << id;
      bool allows = !permission.allow.empty();
      std::string command = allows ? permission.allow[0] : permission.deny[0];
      std::string expected = allow_id(command);
      if (!allows) expected.replace(0, 5, "deny");
      EXPECT_EQ(id, expected) << key;
    }
    // Every default-set member names a declared permission or another module's set.
    for (const auto& member : manifest.default_set.permissions) {
      // The core default set lists other modules' sets such as core:tray:default, so cutting at
      // the last colon must give a manifest key; other modules list their own permission ids.
      if (key == "core")
        EXPECT_TRUE(manifests.contains(member.substr(0, member.rfind(':')))) << member;
      else
        EXPECT_TRUE(manifest.permissions.contains(member)) << key << ":" << member;
    }
  }
  EXPECT_EQ(actual, keys);
  EXPECT_EQ(total, 386u);
}

TEST_F(CompiledPermissions, RecorderManifestsDifferOnlyInTheOrderOfTheirDefaultSets) {
  const auto& mic = manifests.at("desktop-micphone-recorder");
  const auto& speaker = manifests.at("mac-speaker-recorder");
  // Every microphone permission id is also a speaker one. The two default sets hold the same
  // members in a different order, and the trigger-channel permission is in neither.
  EXPECT_EQ(mic.permissions.size(), 14u);
  for (const auto& [id, p] : mic.permissions) EXPECT_TRUE(speaker.permissions.contains(id)) << id;
  EXPECT_NE(mic.default_set.permissions, speaker.default_set.permissions);
  auto a = mic.default_set.permissions, b = speaker.default_set.permissions;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::count(a.begin(), a.end(), "allow-trigger-channel"), 0);
}

TEST_F(CompiledPermissions, GrantedKeysAreDeclaredAllowPermissionsAndNothingIsDenied) {
  // Expected grant keys per module; the counts add up to 128, the total checked below.
  const std::map<std::string, std::size_t> per_module = {{"app-func", 3},
                                                         {"desktop-micphone-recorder", 6},
                                                         {"mac-speaker-recorder", 6},
                                                         {"sse", 4},
                                                         {"app", 6},
                                                         {"event", 4},
                                                         {"http", 4},
                                                         {"image", 5},
                                                         {"menu", 22},
                                                         {"os", 7},
                                                         {"path", 8},
                                                         {"resources", 1},
                                                         {"shell", 1},
                                                         {"tray", 11},
                                                         {"webview", 9},
                                                         {"window", 31}};
  std::map<std::string, std::size_t> counted;
  for (const auto& [key, entries] : permissions.allowed) {
    ASSERT_TRUE(key.starts_with("plugin:")) << key;
    auto module = module_of(key);
    ++counted[module];
    const auto& manifest = manifests.at(manifest_key_of(module, manifests));
    // Each granted command must have a matching allow permission in its module's manifest.
    EXPECT_TRUE(manifest.permissions.contains(allow_id(command_of(key)))) << key;
  }
  EXPECT_EQ(permissions.allowed.size(), 128u);
  EXPECT_EQ(counted, per_module);
  EXPECT_TRUE(permissions.denied.empty());
  EXPECT_TRUE(permissions.global_scopes.empty());
  // Commands that are declared but must stay ungranted, among them trigger_channel of both
  // recorders and the shell execution commands.
  for (const char* refused :
       {"plugin:desktop-micphone-recorder|trigger_channel", "plugin:mac-speaker-recorder|trigger_channel",
        "plugin:os|hostname", "plugin:shell|execute", "plugin:shell|spawn", "plugin:shell|kill",
        "plugin:shell|stdin_write", "plugin:core:window|close"})
    EXPECT_FALSE(permissions.allowed.contains(refused)) << refused;
}

TEST_F(CompiledPermissions, EachGrantGivesOneEntryPerContextAndTheWindowDefaultsTwice) {
  // The window and web-view default sets are granted both through "core" and on their own.
  std::set<std::string> doubled;
  // doubled collects command names, not permission ids, from the window and webview default sets:
  // 30 commands whose grants appear twice.
  for (const char* module : {"core:window", "core:webview"})
    for (const auto& id : manifests.at(module).default_set.permissions)
      doubled.insert(manifests.at(module).permissions.at(id).allow.at(0));
  EXPECT_EQ(doubled.size(), 30u);

  const std::vector<std::string> main_only = {"main"};
  for (const auto& [key, entries] : permissions.allowed) {
    auto module = module_of(key);
    bool twice = (module == "window" || module == "webview") && doubled.contains(command_of(key));
    // Each grant contributes five entries, one per context, in a fixed order: index 0 of each
    // block of five is the local context and the other four are remote. The doubled commands carry
    // a second block whose patterns repeat the first, so entries i and i-5 share a pattern.
    ASSERT_EQ(entries.size(), twice ? 10u : 5u) << key;
    ASSERT_EQ(entries[0].context.local, true) << key;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(entries[i].context.local, i % 5 == 0) << key;
      if (twice && i >= 5) {
        EXPECT_EQ(entries[i].context.url_pattern, entries[i - 5].context.url_pattern) << key;
      }
      // Speaker recorder entries apply only to the main window and webview; every other grant also
      // reaches the common sub window and webview.
      if (module == "mac-speaker-recorder") {
        EXPECT_EQ(entries[i].windows, main_only);
        EXPECT_EQ(entries[i].webviews, main_only);
      } else {
        EXPECT_EQ(entries[i].windows, (std::vector<std::string>{"main", "sub-common-window"})) << key;
        EXPECT_EQ(entries[i].webviews, (std::vector<std::string>{"main", "sub-common-webview"})) << key;
      }
    }
  }
}

TEST_F(CompiledPermissions, FetchCommandsCarryTheirOwnScopeOfTheFourUrlBases) {
  const std::map<std::string, std::uint32_t> scoped = {{"plugin:http|fetch", 1},
                                                       {"plugin:http|fetch_cancel", 2},
                                                       {"plugin:http|fetch_read_body", 3},
                                                       {"plugin:http|fetch_send", 4}};
  // Only the four fetch commands carry a scope id, each its own from 1 to 4, on every entry; no
  // other entry has one.
  for (const auto& [key, entries] : permissions.allowed) {
    auto it = scoped.find(key);
    for (const auto& entry : entries) {
      if (it == scoped.end())
        EXPECT_FALSE(entry.scope_id) << key;
      else
        EXPECT_EQ(entry.scope_id, it->second) << key;
    }
  }
  const std::vector<shell::Json> bases = {{{"url", config::hosts::dev_local_origin}},
                                          {{"url", config::hosts::api_main_origin}},
                                          {{"url", config::hosts::api_second_origin}},
                                          {{"url", config::hosts::dev_lan_origin}}};
  ASSERT_EQ(permissions.command_scopes.size(), 4u);
  // Each of the four scopes allows the same four URL bases in this order and denies nothing.
  for (const auto& [id, scope] : permissions.command_scopes) {
    EXPECT_GE(id, 1u);
    EXPECT_LE(id, 4u);
    EXPECT_EQ(scope.allow, bases);
    EXPECT_TRUE(scope.deny.empty());
  }
}

TEST_F(CompiledPermissions, TheDoubledWindowEntriesChangeNoDecision) {
  auto full = config::RuntimeAuthority::create(manifests, permissions);
  auto trimmed_permissions = permissions;
  std::vector<std::string> trimmed_keys;
  // Keeps only the first block of five for the 30 doubled keys.
  for (auto& [key, entries] : trimmed_permissions.allowed) {
    if (entries.size() == 10) {
      entries.erase(entries.begin() + 5, entries.end());
      trimmed_keys.push_back(key);
    }
  }
  auto trimmed = config::RuntimeAuthority::create(manifests, trimmed_permissions);
  ASSERT_TRUE(full && trimmed);
  ASSERT_EQ(trimmed_keys.size(), 30u);
  // Pages are a local page, an unknown host, a localhost page on port 5173 and pages of three
  // granted origins. The label pairs cover a matching window only, a matching webview only, the
  // sub window, and neither.
  const char* pages[] = {"quillora://localhost/", "https://unknown.example/", "http://localhost:5173/x"};
  std::vector<std::string> urls(std::begin(pages), std::end(pages));
  for (auto origin : {config::hosts::web_main_origin, config::hosts::web_second_origin, config::hosts::dev_lan_origin})
    urls.push_back(std::string(origin) + "/DEV2");
  const std::pair<const char*, const char*> labels[] = {
      {"main", "x"}, {"x", "sub-common-webview"}, {"sub-common-window", "x"}, {"x", "x"}};
  for (const auto& key : trimmed_keys) {
    auto module = module_of(key), command = command_of(key);
    for (const auto& url : urls)
      for (auto [window, webview] : labels) {
        CallOrigin origin{window, webview, url};
        // Identical answers for every combination show that the second block admits nothing the
        // first does not.
        EXPECT_EQ((*full)->allows(module, command, origin), (*trimmed)->allows(module, command, origin)) << key;
      }
  }
}

class AuthorityDecisions : public ::testing::Test {
 protected:
  // Builds an unscoped entry from a context (local flag and URL pattern), window globs and webview
  // globs.
  static ResolvedCommand entry(bool local, std::string pattern, std::vector<std::string> windows,
                               std::vector<std::string> webviews) {
    return {{local, std::move(pattern)}, std::move(windows), std::move(webviews), std::nullopt};
  }

  // Manifests are left empty since only the grants matter here. On failure the error is reported
  // and nullptr returned, so the caller's ASSERT stops the test.
  std::shared_ptr<const config::RuntimeAuthority> make(ResolvedPermissions permissions) {
    auto authority = config::RuntimeAuthority::create({}, std::move(permissions));
    EXPECT_TRUE(authority) << authority.error();
    return authority ? *authority : nullptr;
  }
};

TEST_F(AuthorityDecisions, DenyEntriesWinOverAllowEntries) {
  ResolvedPermissions p;
  // Both allow entries admit any window, one on local pages and one on any page of a.example.
  p.allowed["plugin:m|c"] = {entry(true, "", {"*"}, {}), entry(false, "https://a.example/*", {"*"}, {})};
  // The deny entry covers every page of a.example, but only from the main window.
  p.denied["plugin:m|c"] = {entry(false, "https://a.example", {"main"}, {})};
  auto authority = make(p);
  ASSERT_TRUE(authority);
  // Main on the local page passes because the deny pattern is remote, and main on a.example is
  // refused by the deny. Window other escapes the deny, and an ungranted command is refused.
  EXPECT_TRUE(authority->allows("m", "c", {"main", "main", "quillora://localhost/index.html"}));
  EXPECT_FALSE(authority->allows("m", "c", {"main", "main", "https://a.example/x"}));
  EXPECT_TRUE(authority->allows("m", "c", {"other", "other", "https://a.example/x"}));
  EXPECT_FALSE(authority->allows("m", "other", {"main", "main", "quillora://localhost/"}));
}

TEST_F(AuthorityDecisions, LocalEntriesAdmitOnlyLocalPages) {
  ResolvedPermissions p;
  // Local entries match the local scheme with the exact host localhost and any path, query or
  // fragment. A longer host, another scheme, an empty text or a remote page is refused.
  p.allowed["plugin:m|c"] = {entry(true, "", {"main"}, {"main"})};
  auto authority = make(p);
  ASSERT_TRUE(authority);
  for (const char* url : {"quillora://localhost", "quillora://localhost/", "quillora://localhost/a/b?c#d"})
    EXPECT_TRUE(authority->allows("m", "c", {"main", "main", url})) << url;
  for (const char* url : {"quillora://localhost.evil.test/", "quillora://localhostx/", "https://localhost/", "",
                          "http://localhost:5173/"})
    EXPECT_FALSE(authority->allows("m", "c", {"main", "main", url})) << url;
}

// What the dispatcher asks: refused, or admitted with the scopes of the
// admitting entries, each once, in entry order.
TEST_F(AuthorityDecisions, AdmitRefusesOrHandsTheScopesOfTheAdmittingEntries) {
  ResolvedPermissions p;
  auto scoped = [](ResolvedCommand command, std::uint32_t id) {
    command.scope_id = id;
    return command;
  };
  // Entries in order are: local for window main with scope 1; any a.example page for every window
  // with scope 2; a.example for window main with scope 1; and local for webview w without a scope.
  p.allowed["plugin:m|c"] = {scoped(entry(true, "", {"main"}, {}), 1), scoped(entry(false, "https://a.example/*", {"*"}, {}), 2),
                             scoped(entry(false, "https://a.example", {"main"}, {}), 1), entry(true, "", {}, {"w"})};
  p.denied["plugin:m|c"] = {entry(false, "https://a.example/denied", {"main"}, {})};
  p.command_scopes[1] = {{shell::Json{{"url", "https://one.example"}}}, {}};
  p.command_scopes[2] = {{shell::Json{{"url", "https://two.example"}}}, {shell::Json{{"url", "https://two.example/x"}}}};
  auto authority = make(p);
  ASSERT_TRUE(authority);
  // An entry admits a call when the window label matches one of its window globs or the webview
  // label one of its webview globs. So other/w passes through the last entry alone and gets no
  // scopes. Main on a.example/page passes entries 2 and 3, giving [2, 1] in entry order, while the
  // upper-case :443 address from window other passes entry 2 only. The deny removes main on
  // /denied but not window other with webview main, since its webview list is empty.
  struct Case {
    CallOrigin origin;
    std::optional<std::vector<std::uint32_t>> scope_ids;
  } cases[] = {
      {{"main", "main", "quillora://localhost/"}, std::vector<std::uint32_t>{1}},
      {{"other", "w", "quillora://localhost/"}, std::vector<std::uint32_t>{}},
      {{"main", "main", "https://a.example/page"}, std::vector<std::uint32_t>{2, 1}},
      {{"other", "main", "HTTPS://A.EXAMPLE:443/page"}, std::vector<std::uint32_t>{2}},
      {{"main", "main", "https://a.example/denied"}, std::nullopt},
      {{"other", "main", "https://a.example/denied"}, std::vector<std::uint32_t>{2}},
      {{"other", "other", "quillora://localhost/"}, std::nullopt},
      {{"main", "main", "https://b.example/"}, std::nullopt},
      {{"main", "main", "not a url"}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto where = c.origin.window_label + "/" + c.origin.webview_label + " " + c.origin.url;
    auto admitted = authority->admit("m", "c", c.origin);
    // allows must agree with admit in every case, and scopes must return as many scopes as admit
    // does.
    EXPECT_EQ(authority->allows("m", "c", c.origin), c.scope_ids.has_value()) << where;
    ASSERT_EQ(admitted.has_value(), c.scope_ids.has_value()) << where;
    if (!admitted) continue;
    std::vector<shell::CommandScope> expected;
    for (auto id : *c.scope_ids) expected.push_back(p.command_scopes.at(id));
    ASSERT_EQ(admitted->size(), expected.size()) << where;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ((*admitted)[i].allow, expected[i].allow) << where << " scope " << i;
      EXPECT_EQ((*admitted)[i].deny, expected[i].deny) << where << " scope " << i;
    }
    EXPECT_EQ(authority->scopes("m", "c", c.origin).size(), expected.size()) << where;
  }
  // A command with no grant is refused outright.
  EXPECT_FALSE(authority->admit("m", "unknown", {"main", "main", "quillora://localhost/"}));
}

TEST_F(AuthorityDecisions, RefusesToBuildFromPatternsThatDoNotParse) {
  // Each case breaks one pattern (a URL pattern, a window glob or a webview glob), and the error
  // must quote it.
  struct Case {
    ResolvedCommand command;
    const char* text;
  } cases[] = {
      {entry(false, "not a url", {"main"}, {"main"}), "not a url"},
      {entry(true, "", {"main["}, {"main"}), "main["},
      {entry(true, "", {"main"}, {"[!"}), "[!"},
  };
  for (auto& c : cases) {
    ResolvedPermissions p;
    p.allowed["plugin:m|c"] = {c.command};
    auto authority = config::RuntimeAuthority::create({}, std::move(p));
    ASSERT_FALSE(authority) << c.text;
    EXPECT_NE(authority.error().find(c.text), std::string::npos) << authority.error();
  }
  // A scope id with no entry in command_scopes also makes creation fail.
  ResolvedPermissions unknown_scope;
  unknown_scope.allowed["plugin:m|c"] = {entry(true, "", {"main"}, {"main"})};
  unknown_scope.allowed["plugin:m|c"][0].scope_id = 9;
  EXPECT_FALSE(config::RuntimeAuthority::create({}, std::move(unknown_scope)));
}

TEST(HttpScope, LetsThroughTheApiServiceAndTheDevelopmentServersOnly) {
  // Runs the compiled grants end to end. Each fetch command called from the main window on the
  // main web origin gets exactly one scope. Made into a UrlScope, that scope must admit HTTPS on
  // the two API service hosts and the local and LAN development origins. It must refuse the web
  // origins, plain HTTP, another port, a longer host and text that is no URL.
  auto authority = config::RuntimeAuthority::create(config::compiled_manifests(), config::compiled_permissions());
  ASSERT_TRUE(authority) << authority.error();
  const CallOrigin page{"main", "main", std::string(config::hosts::web_main_origin) + "/DEV2"};
  for (const char* command : {"fetch", "fetch_cancel", "fetch_read_body", "fetch_send"}) {
    auto scopes = (*authority)->scopes("http", command, page);
    ASSERT_EQ(scopes.size(), 1u) << command;
    auto scope = config::UrlScope::create(scopes);
    ASSERT_TRUE(scope) << scope.error();
    auto api = std::string("https://") + std::string(config::hosts::api_service_main_host);
    auto api2 = std::string("https://") + std::string(config::hosts::api_service_second_host);
    struct Case {
      std::string url;
      bool allowed;
    } cases[] = {
        {api + "/v2/auth/login", true},
        {api2 + "/v2/auth/login?x=1", true},
        {api, true},
        {std::string(config::hosts::dev_local_origin) + "/api", true},
        {std::string(config::hosts::dev_lan_origin) + "/api", true},
        {std::string(config::hosts::web_main_origin) + "/DEV2", false},
        {std::string(config::hosts::web_second_origin) + "/", false},
        {"http://" + std::string(config::hosts::api_service_main_host) + "/", false},
        {api + ":8443/", false},
        {api + ".evil.test/", false},
        {"http://localhost:5174/", false},
        {"garbage", false},
    };
    for (const auto& c : cases) EXPECT_EQ(scope->allows(c.url), c.allowed) << command << " " << c.url;
  }
  // start_sse has no scope, and a call from an ungranted window gets none because no entry admits
  // it.
  EXPECT_TRUE((*authority)->scopes("sse", "start_sse", page).empty());
  EXPECT_TRUE((*authority)->scopes("http", "fetch", {"other", "other", page.url}).empty());
}

}  // namespace
