/*
 * Table test of main_monitor: the first monitor marked primary wins, so with two primaries the
 * earlier one (id 8) is chosen; with none the first in the list (id 10) is; an empty list gives
 * nullptr.
 */
#include "monitors.hpp"

#include <gtest/gtest.h>

namespace {

using platform::x11::Monitor;

// Fields go in the Monitor aggregate's order: id, name (left empty), x, y, width, height, primary.
Monitor monitor(std::uint32_t id, bool primary, std::int32_t x, std::int32_t y, std::uint32_t width,
                std::uint32_t height) {
  return {id, {}, x, y, width, height, primary};
}

TEST(MainMonitor, IsTheOneMarkedPrimaryElseTheFirst) {
  struct Case {
    const char* name;
    std::vector<Monitor> monitors;
    std::uint32_t main;
  } cases[] = {
      {"primary second", {monitor(10, false, 0, 0, 1920, 1080), monitor(11, true, 1920, 0, 2560, 1440)}, 11},
      {"none primary", {monitor(10, false, 0, 0, 1920, 1080), monitor(11, false, 1920, 0, 2560, 1440)}, 10},
      {"two primary",
       {monitor(7, false, 0, 0, 800, 600), monitor(8, true, 800, 0, 800, 600), monitor(9, true, 0, 600, 800, 600)},
       8},
  };
  for (const auto& c : cases) {
    const auto* main = platform::x11::main_monitor(c.monitors);
    ASSERT_NE(main, nullptr) << c.name;
    EXPECT_EQ(main->id, c.main) << c.name;
  }
  EXPECT_EQ(platform::x11::main_monitor({}), nullptr);
}

}  // namespace
