#include "app/ready_made_plugins.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>

#include "call.hpp"
#include "shell/app.hpp"

namespace {

TEST(LanguageTag, TurnsPosixLocaleNamesIntoTags) {
  struct Case {
    const char* posix;
    std::optional<std::string> tag;
  } cases[] = {
      {"en_US.UTF-8", "en-US"}, {"de_DE.UTF-8@euro", "de-DE"}, {"zh_CN", "zh-CN"},        {"fr", "fr"},
      {"sr_RS@latin", "sr-RS"}, {"C", std::nullopt},           {"C.UTF-8", std::nullopt}, {"POSIX", std::nullopt},
      {"", std::nullopt},       {".UTF-8", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(app::language_tag(c.posix), c.tag) << c.posix;
}

TEST(ReadyMadeStandIns, OsServesHostnameAndLocaleAndTheOthersServeNothing) {
  shell::Builder builder;
  builder.plugin(app::os_init()).plugin(app::http_init()).plugin(app::shell_open_init());
  auto app = std::move(builder).build(std::make_shared<shell::AllowAll>(), 1);
  ASSERT_TRUE(app) << app.error();
  auto call = [&](std::string name) { return app_test::call(**app, std::move(name)); };
  char name[HOST_NAME_MAX + 1] = {};
  ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
  auto hostname = call("plugin:os|hostname");
  ASSERT_TRUE(hostname) << hostname.error();
  EXPECT_EQ(*hostname, std::string(name));
  auto locale = call("plugin:os|locale");
  ASSERT_TRUE(locale) << locale.error();
  EXPECT_TRUE(locale->is_null() || locale->is_string()) << *locale;

  struct Case {
    const char* name;
    const char* error;
  } cases[] = {
      {"plugin:os|platform", "Command platform not found"},
      {"plugin:http|fetch", "Command fetch not found"},
      {"plugin:shell|open", "Command open not found"},
  };
  for (const auto& c : cases) {
    auto answer = call(c.name);
    ASSERT_FALSE(answer) << c.name;
    EXPECT_EQ(answer.error(), c.error);
  }
}

}  // namespace
