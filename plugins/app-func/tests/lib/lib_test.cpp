/*
 * Checks the plug-in's name, that setup registers the desktop handle as application state, and
 * that only the two exact command names are served.
 */
#include <gtest/gtest.h>

#include "app_func_harness.hpp"
#include "desktop/desktop.hpp"

namespace {

using app_func::testing::FakeMacLookup;
using app_func::testing::FakeScreen;
using app_func::testing::Harness;

TEST(AppFuncPlugin, IsNamedAppFuncAndRegistersItsHandleAtSetup) {
  EXPECT_EQ(app_func::init().id, "app-func");
  Harness harness({std::make_shared<FakeScreen>(), std::make_shared<FakeMacLookup>()});
  ASSERT_TRUE(harness.app) << harness.build_error;
  auto handle = harness.app->handle().state<app_func::desktop::AppFuncHandle>();
  ASSERT_TRUE(handle);
  // The handle holds the application's own handle: the same registered state is reachable through it.
  EXPECT_EQ(handle->app.state<app_func::desktop::AppFuncHandle>(), handle);
}

TEST(AppFuncPlugin, ServesItsTwoCommandsOnTheDispatchPathAndNoOtherName) {
  auto screen = std::make_shared<FakeScreen>();
  auto mac = std::make_shared<FakeMacLookup>();
  mac->answer = std::optional<platform::InterfaceMac>{{"eth0", {1, 2, 3, 4, 5, 6}}};
  Harness harness({screen, mac});
  ASSERT_TRUE(harness.app) << harness.build_error;

  EXPECT_TRUE(harness.call("screen_shot")) << "the harness fails answers that come after dispatch";
  auto address = harness.call("get_mac_address");
  ASSERT_TRUE(address) << address.error();
  EXPECT_EQ(*address, "01:02:03:04:05:06");

  // Matching is exact: a case change or trailing space fails like an unknown name, each with
  // "Command NAME not found".
  for (const char* name : {"set_window_content_protected", "Screen_Shot", "get_mac_address ", "registerListener"}) {
    auto answer = harness.call(name);
    ASSERT_FALSE(answer) << name;
    EXPECT_EQ(answer.error(), std::string("Command ") + name + " not found");
  }
}

}  // namespace
