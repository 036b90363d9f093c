// Menus through the page bridge, built as a hostile page builds them.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "shell/modules/menu.hpp"
#include "test_support/bridge_process.hpp"

namespace {

using shell::Json;

// The arguments of a `new` that makes `levels` submenus, each inside the
// next, around `below` (null: nothing); the outermost has id "level-TOP".
Json nested_submenus(int top, int levels, const Json& below) {
  Json items = below.is_null() ? Json::array() : Json::array({Json::array({below, "Submenu"})});
  Json options;
  for (int level = top - levels + 1; level <= top; ++level) {
    options = {{"id", "level-" + std::to_string(level)}, {"text", "Level"}, {"items", std::move(items)}};
    if (level == top) break;
    items = Json::array();
    items.push_back(std::move(options));
  }
  return {{"kind", "Submenu"}, {"options", std::move(options)}};
}

// A chain of submenus that the page holds by its top only: each call wraps
// the top in more levels and lets go of the old top.
struct Chain {
  test_support::BridgeProcess& bridge;
  int asked = 0;  // levels
  int built = 0;
  Json top = nullptr;  // its rid

  Json wrap(int levels) {
    asked += levels;
    const Json answer = bridge.call("plugin:menu|new", nested_submenus(asked, levels, top));
    if (!answer.contains("ok")) return answer;
    if (!top.is_null()) {
      EXPECT_EQ(close(), (Json{{"ok", nullptr}}));
    }
    top = answer["ok"][0];
    built = asked;
    return answer;
  }
  Json close() { return bridge.call("plugin:resources|close", {{"rid", top}}); }
};

// A page asks for a chain of 200,000 levels: one `new` per level to past the
// limit, then 100 levels per `new`, until the bridge refuses one. Nesting stops
// at the limit, every call is answered, and what was built goes when the page
// closes it and when the bridge ends.
TEST(PageBridgeMenus, AChainOfSubmenusStopsAtTheDepthLimitAndEveryCallIsAnswered) {
  constexpr int asked = 200'000;
  const int limit = static_cast<int>(shell::modules::max_menu_levels);
  const Json refused = {{"err", "invalid args `options` for command `new`: menus nest at most " +
                                    std::to_string(limit) + " levels; submenu `level-" + std::to_string(limit) +
                                    "` here would make " + std::to_string(limit + 1)}};
  test_support::BridgeProcess bridge;
  Chain chain{bridge};
  Json answer;
  do {
    answer = chain.wrap(chain.asked <= limit ? 1 : std::min(100, asked - chain.asked));
  } while (answer.contains("ok") && chain.asked < asked);
  EXPECT_EQ(answer, refused);
  EXPECT_EQ(chain.asked, limit + 1);
  EXPECT_EQ(chain.built, limit);
  // Refused alike when more levels come in one call.
  EXPECT_EQ(chain.wrap(100), refused);
  EXPECT_EQ(chain.close(), (Json{{"ok", nullptr}}));

  // As deep as menus go, in one call, left to the bridge's end.
  Chain again{bridge};
  EXPECT_TRUE(again.wrap(limit).contains("ok"));
  EXPECT_EQ(bridge.finish(), 0);
}

}  // namespace
