#include "monitors.hpp"

#include <gtest/gtest.h>

namespace {

using platform::x11::Monitor;

TEST(MainMonitor, IsTheOneMarkedPrimaryElseTheFirst) {
  struct Case {
    const char* name;
    std::vector<Monitor> monitors;
    platform::DisplayId main;
  } cases[] = {
      {"primary second", {{10, false, 0, 0, 1920, 1080}, {11, true, 1920, 0, 2560, 1440}}, 11},
      {"none primary", {{10, false, 0, 0, 1920, 1080}, {11, false, 1920, 0, 2560, 1440}}, 10},
      {"two primary", {{7, false, 0, 0, 800, 600}, {8, true, 800, 0, 800, 600}, {9, true, 0, 600, 800, 600}}, 8},
  };
  for (const auto& c : cases) {
    const auto* main = platform::x11::main_monitor(c.monitors);
    ASSERT_NE(main, nullptr) << c.name;
    EXPECT_EQ(main->id, c.main) << c.name;
  }
  EXPECT_EQ(platform::x11::main_monitor({}), nullptr);
}

}  // namespace
