// The shell's ready-made plug-ins as the application registers them.

#include <gtest/gtest.h>

#include <fstream>

#include "app/application_builder.hpp"
#include "app/detail/startup.hpp"
#include "cache_home.hpp"
#include "test_support/subprocess.hpp"

namespace {

// Throws rather than returning a null, so a missing id fails the test with its name.
const shell::Plugin& plugin(const shell::Builder& builder, const std::string& id) {
  for (const auto& p : builder.plugins())
    if (p.id == id) return p;
  throw std::runtime_error("no plug-in " + id);
}

// The three ready-made plug-ins carry page scripts holding their marks, and http and shell have
// exit hooks. The program's own plug-ins carry neither.
TEST(ReadyMadePlugins, CarryTheirPageScriptsAndExitHooks) {
  auto builder = app::application_builder();
  struct Case {
    const char* id;
    const char* script_mark;
    bool exit_hook;
  } cases[] = {
      {"os", "__QUILLORA_OS__", false},
      {"http", "__QUILLORA_HTTP__", true},
      {"shell", "plugin:shell|open", true},
  };
  for (const auto& c : cases) {
    const auto& p = plugin(builder, c.id);
    EXPECT_NE(p.page_script.find(c.script_mark), std::string::npos) << c.id;
    EXPECT_EQ(static_cast<bool>(p.on_event), c.exit_hook) << c.id;
  }
  for (const char* own : {"app-func", "desktop-micphone-recorder", "sse", "mac-speaker-recorder"}) {
    EXPECT_TRUE(plugin(builder, own).page_script.empty()) << own;
    EXPECT_FALSE(plugin(builder, own).on_event) << own;
  }
}

class ReadyMadeStartupDeathTest : public ::testing::Test {
 protected:
  // The threadsafe style re-runs the test binary for the death-test child, so the child starts
  // from a clean state.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ReadyMadeStartupDeathTest, AnUnusableCacheFolderEndsStartUpWith101NamingHttp) {
  test_support::TempDir dir;
  auto blocker = dir.path() + "/not-a-folder";
  std::ofstream(blocker) << "x";
  app_test::ScopedCacheHome cache_home(blocker);
  // The shell as far as building the application, which is where the plug-ins' setup runs.
  app::detail::ShellRun never = [](shell::Builder builder, app::ApplicationContext context) -> base::Status {
    auto app = std::move(builder).build(context.authority);
    if (!app) return base::fail(std::move(app).error());
    std::_Exit(3);
  };
  EXPECT_EXIT(app::detail::run_with(app::application_builder(), app::build_application_context, never),
              testing::ExitedWithCode(101),
              // The death-test child makes a folder of its own, so the path's start differs.
              "failed: error while running the application: plugin http: cannot create the cache directory "
              "/tmp/.*/not-a-folder/com.quillora.macos.app: Not a directory\n");
}

}  // namespace
