/*
 * Checks list_monitors against a virtual X server started for the test, and against a display name
 * where no server is expected to run.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/monitors.hpp"
#include "test_support/xvfb_display.hpp"

namespace {

// Points DISPLAY at `value` for its own scope. On destruction it restores the old value, or unsets
// DISPLAY if there was none.
class DisplayVariable {
 public:
  explicit DisplayVariable(const std::string& value) {
    if (const char* old = std::getenv("DISPLAY")) old_ = old, had_ = true;
    setenv("DISPLAY", value.c_str(), 1);
  }
  ~DisplayVariable() {
    if (had_)
      setenv("DISPLAY", old_.c_str(), 1);
    else
      unsetenv("DISPLAY");
  }

 private:
  std::string old_;
  bool had_ = false;
};

TEST(X11Monitors, ListsTheMonitorOfARunningServer) {
  test_support::XvfbDisplay server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  auto monitors = platform::monitors::list_monitors();
  ASSERT_TRUE(monitors) << monitors.error() << " on " << server.display();
  ASSERT_EQ(monitors->size(), 1u);
  EXPECT_EQ((*monitors)[0].width, 1280u);
  EXPECT_EQ((*monitors)[0].height, 800u);
  EXPECT_EQ((*monitors)[0].x, 0);
}

TEST(X11Monitors, NoServerIsAnError) {
  // Nothing is expected to listen on this display, so opening it fails.
  DisplayVariable display(":9876");
  auto monitors = platform::monitors::list_monitors();
  ASSERT_FALSE(monitors);
  EXPECT_EQ(monitors.error(), "Cannot open the X display");
}

}  // namespace
