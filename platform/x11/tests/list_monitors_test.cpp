/*
 * Checks list_monitors against private Xvfb servers and against a display where no server runs.
 * The first test compares the monitor list with the ids the screen-capture layer reports for the
 * same server, so both layers must agree on a monitor's id. The second starts a server with RandR
 * disabled and expects the whole screen as one primary monitor with id 0. The third points DISPLAY
 * at an unused number through DisplayVariable, which puts the previous value back when it goes out
 * of scope.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "platform/monitors.hpp"
#include "platform/screen_capture.hpp"
#include "test_support/xvfb_display.hpp"

namespace platform::monitors {

// Found by the test framework through the argument's namespace.
void PrintTo(const Monitor& m, std::ostream* os) {
  *os << "{" << m.id << ", \"" << m.name << "\", " << m.x << ", " << m.y << ", " << m.width << ", " << m.height
      << (m.primary ? ", primary}" : "}");
}

}  // namespace platform::monitors

namespace {

using platform::monitors::Monitor;

// Sets DISPLAY for the object's lifetime and restores it on destruction: the old value if there
// was one, else no variable at all. The environment is process-wide, so any code reading DISPLAY
// meanwhile sees the new value.
class DisplayVariable {
 public:
  explicit DisplayVariable(const std::string& value) {
    // getenv returns a pointer for a variable set to the empty string too, so an empty value
    // counts as set and is put back as empty rather than removed.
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

TEST(ListMonitors, ListsTheMonitorOfARunningServerUnderTheScreenCapturesId) {
  test_support::XvfbDisplay server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  auto monitors = platform::monitors::list_monitors();
  ASSERT_TRUE(monitors) << monitors.error() << " on " << server.display();
  auto displays = platform::make_screen_capture()->displays();
  ASSERT_TRUE(displays) << displays.error();
  ASSERT_EQ(displays->size(), 1u);
  // Xvfb marks no monitor primary.
  const std::vector<Monitor> expected{{displays->front(), "screen", 0, 0, 1280, 800, false}};
  EXPECT_EQ(*monitors, expected);
}

TEST(ListMonitors, WithoutRandRTheWholeScreenIsTheOneMonitor) {
  // The standard X server option "-extension RANDR" disables that extension, so the monitor list
  // has to come from the screen alone.
  test_support::XvfbDisplay server({640, 360, 24, {"-extension", "RANDR"}});
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  auto monitors = platform::monitors::list_monitors();
  ASSERT_TRUE(monitors) << monitors.error() << " on " << server.display();
  // Unlike the RandR case, the whole-screen fallback has id 0 and is marked primary.
  const std::vector<Monitor> expected{{0, "screen", 0, 0, 640, 360, true}};
  EXPECT_EQ(*monitors, expected);
}

TEST(ListMonitors, NoServerIsAnErrorThatNamesTheDisplay) {
  DisplayVariable display(":9876");
  auto monitors = platform::monitors::list_monitors();
  ASSERT_FALSE(monitors);
  // The text is built by open_display from the display name and the XCB_CONN_ERROR wording.
  EXPECT_EQ(monitors.error(), "cannot open X display :9876: the connection failed or was lost");
}

}  // namespace
