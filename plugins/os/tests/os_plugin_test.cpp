/*
 * Tests the os plug-in: os-release version parsing and locale-to-tag conversion from tables, the
 * facts and page script against this machine's uname, and, through a built app, that only locale
 * and hostname are served as commands while the other facts are absent.
 */
#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <climits>
#include <future>

#include "desktop/desktop.hpp"
#include "os_plugin/plugin.hpp"
#include "shell/app.hpp"

namespace {

using shell::Json;

TEST(OsRelease, ReadsTheVersionIdUnquoted) {
  struct Case {
    const char* text;
    std::optional<std::string> version;
  } cases[] = {
      {"NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nVERSION=\"12 (bookworm)\"\n", "12"},
      {"ID=ubuntu\nVERSION_ID='22.04'", "22.04"},
      {"VERSION_ID=3.19.1\n", "3.19.1"},
      {"ID=arch\nBUILD_ID=rolling\n", std::nullopt},
      {"VERSION_ID=\"\"\n", std::nullopt},
      {"XVERSION_ID=1\nVERSION=\"7\"\n", std::nullopt},
      {"", std::nullopt},
  };
  // Covers quoted and unquoted values, a missing key, an empty quoted value and a key that only
  // ends in VERSION_ID.
  for (const auto& c : cases) EXPECT_EQ(os_plugin::desktop::os_release_version(c.text), c.version) << c.text;
}

TEST(OsFacts, AreThisMachinesAndFillThePageScript) {
  auto facts = os_plugin::desktop::read_os_facts();
  struct utsname names {};
  ASSERT_EQ(::uname(&names), 0);
  EXPECT_EQ(facts.arch, names.machine);
  EXPECT_EQ(facts.platform, "linux");
  EXPECT_EQ(facts.os_type, "linux");
  EXPECT_EQ(facts.family, "unix");
  EXPECT_EQ(facts.eol, "\n");
  EXPECT_EQ(facts.exe_extension, "");
  // Non-empty whether the version comes from os-release, the kernel release or the default.
  EXPECT_FALSE(facts.version.empty());

  auto script = os_plugin::init().page_script;
  // The placeholder must be gone and the compact JSON of the same facts present in its place.
  EXPECT_EQ(script.find("__QUILLORA_OS_FACTS__"), std::string::npos);
  EXPECT_NE(script.find(shell::dump_compact(os_plugin::desktop::facts_json(facts))), std::string::npos) << script;
  EXPECT_NE(script.find("__QUILLORA_OS__"), std::string::npos);
}

TEST(LanguageTag, TurnsPosixLocaleNamesIntoTags) {
  struct Case {
    const char* posix;
    std::optional<std::string> tag;
  } cases[] = {
      {"en_US.UTF-8", "en-US"}, {"de_DE.UTF-8@euro", "de-DE"}, {"zh_CN", "zh-CN"},        {"fr", "fr"},
      {"sr_RS@latin", "sr-RS"}, {"C", std::nullopt},           {"C.UTF-8", std::nullopt}, {"POSIX", std::nullopt},
      {"", std::nullopt},       {".UTF-8", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(os_plugin::desktop::language_tag(c.posix), c.tag) << c.posix;
}

TEST(OsPlugin, ServesLocaleAndHostnameOnlyAndTheOtherFactsStayOnThePage) {
  shell::Builder builder;
  builder.plugin(os_plugin::init());
  auto app = std::move(builder).build(std::make_shared<shell::AllowAll>(), 1);
  ASSERT_TRUE(app) << app.error();
  // Each call blocks on the future until the answer callback fulfils the promise.
  auto call = [&](std::string name) {
    std::promise<shell::Answer> answer;
    auto future = answer.get_future();
    (*app)->invoke(std::move(name), Json::object(), {}, nullptr,
                   [&answer](shell::Answer a) { answer.set_value(std::move(a)); });
    return future.get();
  };
  // Read the same way as the plug-in, so the two names compare equal.
  char name[HOST_NAME_MAX + 1] = {};
  ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
  auto hostname = call("plugin:os|hostname");
  ASSERT_TRUE(hostname) << hostname.error();
  EXPECT_EQ(*hostname, std::string(name));
  auto locale = call("plugin:os|locale");
  ASSERT_TRUE(locale) << locale.error();
  // The expected tag comes from the same environment the plug-in reads.
  EXPECT_EQ(*locale, os_plugin::desktop::locale() ? Json(*os_plugin::desktop::locale()) : Json(nullptr));

  // These facts live only on the page, so asking for them as commands fails as unknown.
  for (const char* command : {"platform", "os_type", "arch", "version", "family", "exe_extension"}) {
    auto answer = call(std::string("plugin:os|") + command);
    ASSERT_FALSE(answer) << command;
    EXPECT_EQ(answer.error(), std::string("Command ") + command + " not found");
  }
}

}  // namespace
