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

// A page fills a menu bar's submenu in calls of 111 items up to the item
// limit, counted over the whole bar, then asks for more in every way it can:
// each is refused with the limit and answered, and a place freed takes one
// item again.
TEST(PageBridgeMenus, AMenuStopsAtTheItemLimitAndEveryCallIsAnswered) {
  const int limit = static_cast<int>(shell::modules::max_menu_items);
  auto items = [](int count, const std::string& name) {
    Json list = Json::array();
    for (int n = 0; n < count; ++n) list.push_back({{"id", name + std::to_string(n)}, {"text", "Item"}});
    return list;
  };
  auto too_many = [&](const std::string& command, int total) {
    return Json{{"err", "invalid args `" + std::string(command == "new" ? "options" : "items") + "` for command `" +
                            command + "`: a menu holds at most " + std::to_string(limit) +
                            " items over all its levels; this would make " + std::to_string(total)}};
  };
  test_support::BridgeProcess bridge;
  const Json bar = bridge.call(
      "plugin:menu|new",
      {{"kind", "Menu"}, {"options", {{"items", {{{"id", "sub"}, {"text", "Sub"}, {"items", Json::array()}}}}}}});
  ASSERT_TRUE(bar.contains("ok")) << bar;
  const Json sub = bridge.call("plugin:menu|get", {{"rid", bar["ok"][0]}, {"id", "sub"}})["ok"][0];
  for (int filled = 1; filled < limit; filled += 111)
    ASSERT_EQ(bridge.call("plugin:menu|append", {{"rid", sub}, {"items", items(111, "i" + std::to_string(filled))}}),
              (Json{{"ok", nullptr}}))
        << filled;

  EXPECT_EQ(bridge.call("plugin:menu|append", {{"rid", sub}, {"items", items(1, "more")}}),
            too_many("append", limit + 1));
  EXPECT_EQ(bridge.call("plugin:menu|prepend", {{"rid", bar["ok"][0]}, {"items", items(1, "more")}}),
            too_many("prepend", limit + 1));
  EXPECT_EQ(bridge.call("plugin:menu|insert", {{"rid", sub}, {"items", items(1, "more")}, {"position", 0}}),
            too_many("insert", limit + 1));
  EXPECT_EQ(bridge.call("plugin:menu|new",
                        {{"kind", "Submenu"}, {"options", {{"text", "Huge"}, {"items", items(100'000, "h")}}}}),
            too_many("new", 100'000));
  EXPECT_EQ(bridge.call("plugin:menu|items", {{"rid", sub}})["ok"].size(), std::size_t(limit - 1));

  EXPECT_EQ(bridge.call("plugin:menu|remove_at", {{"rid", sub}, {"position", 0}})["ok"][1], "i10");
  EXPECT_EQ(bridge.call("plugin:menu|append", {{"rid", sub}, {"items", items(1, "again")}}), (Json{{"ok", nullptr}}));
  EXPECT_EQ(bridge.finish(), 0);
}

}  // namespace
