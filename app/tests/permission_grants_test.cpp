/*
 * Checks the program's permission authority against a shell app whose plug-ins only record what
 * reaches them, so a call that passes the grants shows up in the record and a refused one does
 * not. The fixture gathers each module named in the authority's allowed keys, adds os and shell,
 * registers one recording plug-in per module and builds with the program's invoke handler. Each
 * test calls a command name with a window label, web-view label and page URL, then checks the
 * answer and the record. The ApplicationGrants tests build the program's own builder instead,
 * under a temporary cache home.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/application_builder.hpp"
#include "app/application_context.hpp"
#include "cache_home.hpp"
#include "call.hpp"
#include "config/hosts.hpp"
#include "shell/local_origin.hpp"
#include "test_support/subprocess.hpp"

namespace {

using shell::Answer;
using shell::CallOrigin;
using shell::Json;

// The program's own plug-ins, whose default permission sets the label test walks; of these,
// mac-speaker-recorder is expected to pass only for the main labels.
const std::string own_plugins[] = {"app-func", "desktop-micphone-recorder", "mac-speaker-recorder", "sse"};

// Records every call that reaches a plug-in and serves all of them, except
// where `serves` says otherwise.
struct Reached {
  // Shared through a shared_ptr between the fixture and every plug-in handler; the lock guards
  // names for both the handlers that append and the fixture that reads.
  std::mutex lock;
  std::vector<std::string> names;
};

// The name is recorded before serves is checked, so a declined call still counts as reached. An
// empty serves set serves every command. Returning false leaves the call unserved, which the tests
// see answered as "Command <command> not found".
shell::Plugin recording_plugin(std::string id, std::shared_ptr<Reached> reached, std::set<std::string> serves = {}) {
  return {id,
          [reached, serves](shell::Invocation invocation) {
            {
              std::lock_guard guard(reached->lock);
              reached->names.push_back(invocation.name());
            }
            // serves holds bare command names such as "screen_shot", while names holds full call
            // names such as "plugin:app-func|screen_shot".
            if (!serves.empty() && !serves.contains(std::string(invocation.command()))) return false;
            invocation.respond(Json("served"));
            return true;
          },
          nullptr};
}

// For "plugin:os|locale", ':' is at 6, so start is 7; '|' is at 9, so the length is 2 and the
// result is "os". With no ':', npos + 1 wraps to 0.
std::string module_of(const std::string& key) {
  auto start = key.find(':') + 1;
  return key.substr(start, key.find('|') - start);
}

class PermissionGrants : public ::testing::Test {
 protected:
  // Keeping modules in a set registers each module once, however many keys name it.
  void SetUp() override {
    std::set<std::string> modules;
    for (const auto& [key, entries] : context.authority->permissions().allowed) modules.insert(module_of(key));
    // os and shell are registered even where no grant names them, so an ungranted os or shell
    // command is kept from a plug-in only by the authority.
    for (const auto& module : {"os", "shell"}) modules.insert(module);
    shell::Builder builder;
    for (const auto& module : modules) {
      // "app-func" serves only its two commands, as the real plug-in does.
      std::set<std::string> serves;
      // This leaves plugin:app-func|set_window_content_protected reaching the plug-in yet answered
      // as not found.
      if (module == "app-func") serves = {"screen_shot", "get_mac_address"};
      builder.plugin(recording_plugin(module, reached, serves));
    }
    builder.invoke_handler(app::app_invoke_handler);
    auto built = std::move(builder).build(context.authority, 1);
    ASSERT_TRUE(built) << built.error();
    app = std::move(*built);
  }

  Answer call(const std::string& name, const CallOrigin& origin) { return app_test::call(*app, name, origin); }

  bool reached_plugin(const std::string& name) {
    std::lock_guard guard(reached->lock);
    return std::find(reached->names.begin(), reached->names.end(), name) != reached->names.end();
  }

  // Takes each permission id in the manifest's default set and uses the first allow entry as the
  // command; at() throws on an unknown plug-in, an unknown id or an empty allow list.
  std::vector<std::string> default_commands(const std::string& plugin) const {
    const auto& manifest = context.authority->manifests().at(plugin);
    std::vector<std::string> out;
    for (const auto& id : manifest.default_set.permissions) out.push_back(manifest.permissions.at(id).allow.at(0));
    return out;
  }

  static std::string not_allowed(const std::string& name) { return "Command " + name + " not allowed by ACL"; }

  // Members initialise in declaration order, and SetUp reads context.authority after all three
  // exist.
  app::ApplicationContext context = app::build_application_context();
  std::shared_ptr<Reached> reached = std::make_shared<Reached>();
  std::unique_ptr<shell::App> app;
};

// Walks every allowed key from five pages in main/main and expects the recorder's "served" back.
TEST_F(PermissionGrants, EveryGrantedCommandReachesItsModuleFromEveryGrantedPageInTheMainWindow) {
  const std::string pages[] = {
      std::string(shell::local_index_page), std::string(config::hosts::web_main_origin) + "/DEV2",
      std::string(config::hosts::web_second_origin) + "/DEV2", std::string(config::hosts::dev_local_origin) + "/",
      std::string(config::hosts::dev_lan_origin) + "/login?next=%2F"};
  std::size_t keys = 0;
  for (const auto& [key, entries] : context.authority->permissions().allowed) {
    ++keys;
    // Skipped because app-func declines this command.
    if (key == "plugin:app-func|set_window_content_protected") continue;
    for (const auto& page : pages) {
      auto answer = call(key, {"main", "main", page});
      ASSERT_TRUE(answer) << key << " from " << page << ": " << answer.error();
      EXPECT_EQ(*answer, "served") << key;
    }
  }
  // Pins the number of granted keys, so a grant added or removed shows up here.
  EXPECT_EQ(keys, 128u);
}

// A call is expected to pass only from a known origin and with a matching label. For example,
// other/sub-common-webview passes for the microphone but is refused for the speaker, and
// sub-common-webview/sub-common-window, with the labels swapped, matches neither.
TEST_F(PermissionGrants, OwnPluginCommandsFollowOriginAndEitherLabel) {
  struct Origin {
    std::string url;
    bool known;
  };
  std::vector<Origin> origins = {{std::string(shell::local_index_page), true},
                                 {"https://unknown.example/DEV2", false},
                                 {"quillora://elsewhere/index.html", false}};
  for (auto origin : {config::hosts::web_main_origin, config::hosts::web_second_origin, config::hosts::dev_local_origin,
                      config::hosts::dev_lan_origin}) {
    origins.push_back({std::string(origin), true});
    origins.push_back({std::string(origin) + "/DEV2/interview?id=7#q", true});
    // The known origin followed by another host label must not count as the known origin.
    origins.push_back({std::string(origin) + ".unknown.example/DEV2", false});
  }
  struct Labels {
    const char* window;
    const char* webview;
  } labels[] = {{"main", "main"},
                {"sub-common-window", "sub-common-webview"},
                {"sub-common-window", "other"},
                {"other", "sub-common-webview"},
                {"main", "other"},
                {"other", "main"},
                {"sub-common-window", "main"},
                {"other", "other"},
                {"sub-common-webview", "sub-common-window"}};
  // Either label is enough: sub-common-window/main matches main by its web-view label.
  auto named = [](const Labels& l, std::string_view window, std::string_view webview) {
    return l.window == window || l.webview == webview;
  };
  for (const auto& plugin : own_plugins) {
    bool speaker = plugin == "mac-speaker-recorder";
    for (const auto& command : default_commands(plugin)) {
      auto name = "plugin:" + plugin + "|" + command;
      for (const auto& origin : origins) {
        for (const auto& l : labels) {
          bool by_label = speaker ? named(l, "main", "main")
                                  : named(l, "main", "main") || named(l, "sub-common-window", "sub-common-webview");
          bool expected = origin.known && by_label;
          auto answer = call(name, {l.window, l.webview, origin.url});
          std::string where = name + " from " + origin.url + " in " + l.window + "/" + l.webview;
          if (expected) {
            // A granted call may still be answered not found, because app-func serves only two
            // commands.
            EXPECT_TRUE(answer || answer.error() == "Command " + command + " not found") << where;
          } else {
            ASSERT_FALSE(answer) << where;
            EXPECT_EQ(answer.error(), not_allowed(name)) << where;
          }
        }
      }
    }
  }
}

// The speaker's default command names are reused with the microphone's prefix, so the test assumes
// both plug-ins share their command names.
TEST_F(PermissionGrants, SystemAudioIsRefusedInTheSubWindowWhileTheMicrophonePasses) {
  const CallOrigin sub{"sub-common-window", "sub-common-webview",
                       std::string(config::hosts::web_main_origin) + "/DEV2"};
  for (const auto& command : default_commands("mac-speaker-recorder")) {
    auto speaker = "plugin:mac-speaker-recorder|" + command;
    auto mic = "plugin:desktop-micphone-recorder|" + command;
    auto refused = call(speaker, sub);
    ASSERT_FALSE(refused) << speaker;
    EXPECT_EQ(refused.error(), not_allowed(speaker));
    EXPECT_FALSE(reached_plugin(speaker));
    auto passed = call(mic, sub);
    ASSERT_TRUE(passed) << mic << ": " << passed.error();
    EXPECT_TRUE(reached_plugin(mic));
  }
}

// The list includes an unknown plug-in and "plugin:sse" with no '|'. Each is refused by the grants
// and never recorded.
TEST_F(PermissionGrants, UngrantedCommandsAreRefusedBeforeTheyReachThePlugin) {
  const CallOrigin main{"main", "main", std::string(shell::local_index_page)};
  for (const char* name :
       {"plugin:desktop-micphone-recorder|trigger_channel", "plugin:mac-speaker-recorder|trigger_channel",
        "plugin:os|hostname", "plugin:shell|execute", "plugin:shell|spawn", "plugin:shell|kill",
        "plugin:shell|stdin_write", "plugin:sse|unknown", "plugin:unknown|x", "plugin:sse"}) {
    auto answer = call(name, main);
    ASSERT_FALSE(answer) << name;
    EXPECT_EQ(answer.error(), not_allowed(name));
    EXPECT_FALSE(reached_plugin(name)) << name;
  }
}

TEST_F(PermissionGrants, ContentProtectionOfAppFuncPassesAndIsAnsweredNotFound) {
  const std::string name = "plugin:app-func|set_window_content_protected";
  auto answer = call(name, {"main", "main", std::string(config::hosts::web_main_origin) + "/DEV2"});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Command set_window_content_protected not found");
  EXPECT_TRUE(reached_plugin(name));
  // The window plug-in's own content protection passes from the local origin.
  auto window = call("plugin:window|set_content_protected", {"main", "main", std::string(shell::local_origin)});
  EXPECT_TRUE(window) << window.error();
}

// Names not in the lowercase "plugin:" form, including the empty name, skip the grants for every
// origin, even a stranger's, and are answered not found without reaching any plug-in.
TEST_F(PermissionGrants, ApplicationLevelNamesAreNeverRefused) {
  const CallOrigin origins[] = {{"main", "main", std::string(config::hosts::web_main_origin) + "/DEV2"},
                                {"main", "main", std::string(shell::local_index_page)},
                                {"stranger", "stranger", "https://unknown.example/"}};
  for (const auto& origin : origins) {
    for (const char* name : {"version", "screen_shot", "Plugin:app-func|screen_shot", "PLUGIN:sse|start_sse",
                             "plugin-app-func|screen_shot", ""}) {
      auto answer = call(name, origin);
      ASSERT_FALSE(answer) << name;
      EXPECT_EQ(answer.error(), "Command " + std::string(name) + " not found") << origin.url;
    }
  }
  std::lock_guard guard(reached->lock);
  EXPECT_TRUE(reached->names.empty());
}

// The application's own builder with the same authority: granted commands of
// modules that are not registered, or that the plug-ins do not serve, are
// answered as not found, never refused.
TEST(ApplicationGrants, TheProgramsBuilderAnswersGrantedButUnservedNamesAsNotFound) {
  test_support::TempDir cache;
  // Points the cache home at the temporary folder, so the plug-ins' setup writes its cookie file
  // there.
  app_test::ScopedCacheHome cache_home(cache.path());
  auto context = app::build_application_context();
  auto built = app::application_builder().build(context.authority, 1);
  ASSERT_TRUE(built) << built.error();
  auto call = [&](std::string name, CallOrigin origin) { return app_test::call(**built, std::move(name), origin); };
  const CallOrigin main{"main", "main", std::string(config::hosts::web_second_origin) + "/DEV2"};
  // tray is not registered at all; os platform is granted but unserved; fetch and open pass the
  // grants and are refused by their plug-ins for missing arguments; hostname and execute are
  // refused by the grants.
  struct Case {
    const char* name;
    const char* error;
  } cases[] = {
      {"plugin:tray|new", "plugin tray not found"},
      {"plugin:os|platform", "Command platform not found"},
      {"plugin:http|fetch",
       "invalid args `clientConfig` for command `fetch`: command fetch missing required key clientConfig"},
      {"plugin:shell|open", "invalid args `path` for command `open`: command open missing required key path"},
      {"plugin:os|hostname", "Command plugin:os|hostname not allowed by ACL"},
      {"plugin:shell|execute", "Command plugin:shell|execute not allowed by ACL"},
      {"version", "Command version not found"},
  };
  for (const auto& c : cases) {
    auto answer = call(c.name, main);
    ASSERT_FALSE(answer) << c.name;
    EXPECT_EQ(answer.error(), c.error);
  }
  auto locale = call("plugin:os|locale", main);
  EXPECT_TRUE(locale) << locale.error();
  // Same URL, unknown labels: a known origin alone is not enough.
  auto from_stranger = call("plugin:os|locale", {"stranger", "stranger", main.url});
  ASSERT_FALSE(from_stranger);
  EXPECT_EQ(from_stranger.error(), "Command plugin:os|locale not allowed by ACL");
}

// The grants' HTTP scope reaches the fetch plug-in: the API service passes,
// the web service's own host does not. Nothing is sent, so nothing connects.
TEST(ApplicationGrants, FetchIsLimitedToTheGrantsHttpScope) {
  test_support::TempDir cache;
  app_test::ScopedCacheHome cache_home(cache.path());
  auto context = app::build_application_context();
  auto built = app::application_builder().build(context.authority, 1);
  ASSERT_TRUE(built) << built.error();
  const CallOrigin page{"main", "main", std::string(config::hosts::web_main_origin) + "/DEV2"};
  auto fetch = [&](const std::string& url) {
    return app_test::call(**built, "plugin:http|fetch", page, {{"clientConfig", {{"method", "POST"}, {"url", url}}}});
  };
  // Only the URL is checked here; POST to the API host passes the scope.
  auto api = fetch("https://" + std::string(config::hosts::api_service_second_host) + "/v2/auth/login/using-phone");
  EXPECT_TRUE(api) << api.error();
  auto web = std::string(config::hosts::web_main_origin) + "/DEV2";
  auto refused = fetch(web);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "url not allowed by the HTTP scope: " + web);
  // The cookie file shows that the http plug-in's setup ran under the temporary cache home.
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(cache.path()) / config::identifier / ".cookies"));
}

}  // namespace
