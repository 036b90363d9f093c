// The menu module over a recording menu host: menus built from the page's
// descriptions and held by resource id, their changes, what they replace,
// and what a menu cannot hold.

#include <gtest/gtest.h>

#include "modules_fixture.hpp"

namespace {

using shell::Json;
using namespace shell::modules;
using modules_test::error_of;

// Each test drives plugin:menu commands through the fixture's call and reads menus, the recording
// host, whose calls list names each change the host was told of, in order.
class Menus : public modules_test::Modules {
 protected:
  // [rid, id] of a new node.
  Json make(const std::string& kind, Json options, Json handler = nullptr) {
    // Options go as the page would send them; the handler key is added only when one is given, so
    // a node made without one is sent without the key.
    Json args = {{"kind", kind}, {"options", std::move(options)}};
    if (!handler.is_null()) args["handler"] = std::move(handler);
    auto made = call("plugin:menu|new", args);
    // A refused make records a failure and answers a null Json, letting the test go on to its own
    // checks.
    EXPECT_TRUE(made) << made.error();
    return made ? *made : Json();
  }
  Json menu(const std::string& command, Json args) {
    auto answer = call("plugin:menu|" + command, std::move(args));
    EXPECT_TRUE(answer) << command << ": " << answer.error();
    return answer ? *answer : Json();
  }
  // Answers the text the command is refused with, so it can be compared with the exact message.
  std::string refusal(const std::string& command, Json args) { return error_of(call("plugin:menu|" + command, args)); }

  // Makes a 1 by 1 opaque black image and answers its resource id, without checking that the call
  // succeeded.
  Json rgba_icon() { return *call("plugin:image|new", {{"rgba", Json::array({0, 0, 0, 255})}, {"width", 1}, {"height", 1}}); }
};

TEST_F(Menus, AMenuIsBuiltFromNestedDescriptionsAndItsItemsAreHeldByResourceId) {
  const Json icon = rgba_icon();
  // The descriptions mix plain items, a checked item, predefined items named by a string or by an
  // object, and an item whose icon is the image's resource id; the handler names channel 4.
  const Json built = make("Menu",
                          {{"id", "bar"},
                           {"items",
                            {{{"id", "file"},
                              {"text", "&File"},
                              {"items",
                               {{{"id", "save"}, {"text", "&Save"}, {"accelerator", "CmdOrCtrl+S"}},
                                {{"id", "auto"}, {"text", "Auto"}, {"checked", true}},
                                {{"item", "Separator"}},
                                {{"id", "export"}, {"text", "Export"}, {"icon", icon}},
                                {{"item", "Copy"}},
                                {{"item", {{"About", nullptr}}}, {"text", "About Us"}}}}}}}},
                          {{"$channel", 4}});
  ASSERT_TRUE(built.is_array() && built.size() == 2) << built;
  EXPECT_EQ(built[1], "bar");

  // get finds a node by id at any depth below the menu and answers [rid, id, kind], one more
  // element than new answers.
  const Json file = menu("get", {{"rid", built[0]}, {"id", "file"}});
  ASSERT_EQ(file.size(), 3u) << file;
  EXPECT_EQ(file[1], "file");
  EXPECT_EQ(file[2], "Submenu");
  // The six children come back in description order, each as [rid, id, kind]; the separator, Copy
  // and About all report Predefined.
  const Json items = menu("items", {{"rid", file[0]}, {"kind", "Submenu"}});
  ASSERT_EQ(items.size(), 6u) << items;
  std::vector<Json> kinds;
  for (const auto& item : items) kinds.push_back(item[2]);
  EXPECT_EQ(kinds, (std::vector<Json>{"MenuItem", "Check", "Predefined", "Icon", "Predefined", "Predefined"}));
  // Asking again answers the same resource ids.
  EXPECT_EQ(menu("items", {{"rid", file[0]}}), items);

  // Positions follow the description: 0 Save, 1 Auto, 4 Copy, 5 About.
  const Json save = items[0][0], check = items[1][0], copy = items[4][0], about = items[5][0];
  EXPECT_EQ(menu("text", {{"rid", save}}), "&Save");
  EXPECT_EQ(menu("text", {{"rid", copy}}), "&Copy") << "a predefined item has its standard title";
  // An About item given its own text keeps it instead of a standard title.
  EXPECT_EQ(menu("text", {{"rid", about}}), "About Us");
  EXPECT_EQ(menu("is_enabled", {{"rid", save}}), true);
  EXPECT_EQ(menu("is_checked", {{"rid", check}, {"kind", "Check"}}), true);
  // An id found nowhere below the menu answers null rather than a refusal.
  EXPECT_EQ(menu("get", {{"rid", file[0]}, {"id", "nothing"}}), nullptr);
}

TEST_F(Menus, ChangesReachTheHostAndAreReadBack) {
  const Json bar = make("Menu", Json::object());
  const Json item = make("MenuItem", {{"id", "a"}, {"text", "A"}});
  const Json check = make("Check", {{"id", "c"}, {"text", "C"}});
  const Json icon_item = make("Icon", {{"id", "i"}, {"text", "I"}});
  // Each setter tells the host once, naming the item's id, even a change that clears a value, as
  // the null accelerator does.
  menu("set_text", {{"rid", item[0]}, {"text", "Renamed"}});
  menu("set_enabled", {{"rid", item[0]}, {"enabled", false}});
  menu("set_accelerator", {{"rid", item[0]}, {"accelerator", "Alt+F4"}});
  menu("set_accelerator", {{"rid", item[0]}, {"accelerator", nullptr}});
  menu("set_checked", {{"rid", check[0]}, {"checked", true}});
  menu("set_icon", {{"rid", icon_item[0]}, {"icon", rgba_icon()}});
  EXPECT_EQ(menu("text", {{"rid", item[0]}}), "Renamed");
  EXPECT_EQ(menu("is_enabled", {{"rid", item[0]}}), false);
  EXPECT_EQ(menu("is_checked", {{"rid", check[0]}}), true);
  // Six setter calls make six entries in call order; the reads add none.
  EXPECT_EQ(menus->calls, (std::vector<std::string>{"changed a", "changed a", "changed a", "changed a", "changed c",
                                                    "changed i"}));
}

TEST_F(Menus, ItemsGoInAndOutAtTheirPlaces) {
  const Json bar = make("Menu", {{"id", "bar"}});
  const Json a = make("MenuItem", {{"id", "a"}, {"text", "A"}});
  const Json b = make("MenuItem", {{"id", "b"}, {"text", "B"}});
  const Json c = make("MenuItem", {{"id", "c"}, {"text", "C"}});
  // Items are given as [rid, kind] pairs of held nodes or as descriptions, freely mixed. Each host
  // entry reads "inserted <menu id> <position>+<count>".
  menu("append", {{"rid", bar[0]}, {"kind", "Menu"}, {"items", {{a[0], "MenuItem"}}}});
  menu("prepend", {{"rid", bar[0]}, {"items", {{c[0], "MenuItem"}}}});
  // After append gives [a] and prepend gives [c, a], inserting two items at position 1 gives [c,
  // b, new, a] and one host entry at 1 for 2.
  menu("insert", {{"rid", bar[0]}, {"items", {{b[0], "MenuItem"}, {{"id", "new"}, {"text", "New"}}}}, {"position", 1}});
  auto ids = [&] {
    std::vector<Json> out;
    for (const auto& item : menu("items", {{"rid", bar[0]}})) out.push_back(item[1]);
    return out;
  };
  EXPECT_EQ(ids(), (std::vector<Json>{"c", "b", "new", "a"}));

  menu("remove", {{"rid", bar[0]}, {"item", {b[0], "MenuItem"}}});
  // remove_at answers the removed item as [rid, id, kind]. After b is removed the list is [c, new,
  // a], so position 0 is c.
  const Json removed = menu("remove_at", {{"rid", bar[0]}, {"position", 0}});
  EXPECT_EQ(removed, Json({c[0], "c", "MenuItem"}));
  // A position past the end answers null and tells the host nothing, as the entries below show.
  EXPECT_EQ(menu("remove_at", {{"rid", bar[0]}, {"position", 9}}), nullptr);
  EXPECT_EQ(ids(), (std::vector<Json>{"new", "a"}));
  // A removed item can go into a menu again.
  menu("append", {{"rid", bar[0]}, {"items", {{b[0], "MenuItem"}}}});
  // b returns at position 2, after new and a.
  EXPECT_EQ(ids(), (std::vector<Json>{"new", "a", "b"}));
  // The host hears where each change happened, and only that.
  EXPECT_EQ(menus->calls, (std::vector<std::string>{"inserted bar 0+1", "inserted bar 0+1", "inserted bar 1+2",
                                                    "removed bar b", "removed bar c", "inserted bar 2+1"}));
}

// bar holds sub as its only item and other starts empty; every case below must be refused and
// leave both as they were.
TEST_F(Menus, WhatAMenuCannotHoldOrACommandCannotDoIsRefusedAndChangesNothing) {
  const Json bar = make("Menu", {{"id", "bar"}});
  const Json other = make("Menu", {{"id", "other"}});
  const Json sub = make("Submenu", {{"id", "sub"}, {"text", "Sub"}, {"items", {{{"id", "inner"}, {"text", "In"}}}}});
  const Json item = make("MenuItem", {{"id", "a"}, {"text", "A"}});
  menu("append", {{"rid", bar[0]}, {"items", {{sub[0], "Submenu"}}}});
  const Json image = rgba_icon();
  // The item's resource id as text, for the messages that name it.
  const std::string rid = std::to_string(item[0].get<int>());

  // Each case holds the command, its arguments and the exact refusal. The same item named twice in
  // one append gets the message for an item already in a menu. A position equal to the count, 1
  // here, would append, so 2 is past the end.
  const std::tuple<std::string, Json, std::string> cases[] = {
      {"append", {{"rid", bar[0]}, {"items", {{other[0], "Menu"}}}},
       "invalid args `items` for command `append`: a Menu cannot go inside another menu; use a Submenu"},
      {"append", {{"rid", other[0]}, {"items", {{sub[0], "Submenu"}}}},
       "invalid args `items` for command `append`: menu item `sub` is in a menu already; remove it there first"},
      {"append", {{"rid", other[0]}, {"items", {{item[0], "MenuItem"}, {item[0], "MenuItem"}}}},
       "invalid args `items` for command `append`: menu item `a` is in a menu already; remove it there first"},
      {"append", {{"rid", sub[0]}, {"items", {{item[0], "Check"}}}},
       "invalid args `items` for command `append`: resource id " + rid + " is a MenuItem, not a Check"},
      {"append", {{"rid", sub[0]}, {"items", {{{"text", "no id"}, {"items", {{{"item", "Services"}}}}}}}},
       "invalid args `items` for command `append`: predefined item `Services` acts on other programs from the "
       "macOS application menu; here that is the window manager's"},
      {"insert", {{"rid", bar[0]}, {"items", {{item[0], "MenuItem"}}}, {"position", 2}},
       "position 2 is past the end of a menu of 1 items"},
      {"new", {{"kind", "Tray"}},
       "invalid args `kind` for command `new`: unknown kind `Tray`, expected one of `Menu`, `Submenu`, `MenuItem`, "
       "`Check`, `Icon`, `Predefined`"},
      {"new", {{"kind", "MenuItem"}, {"options", {{"id", "x"}}}},
       "invalid args `options` for command `new`: option `text` is required"},
      {"new", {{"kind", "MenuItem"}, {"options", {{"text", "x"}, {"accelerator", "Ctrl+Nope"}}}},
       "invalid args `options` for command `new`: invalid accelerator `Ctrl+Nope`: `Nope` is not a key this desktop "
       "knows"},
      {"new", {{"kind", "Predefined"}, {"options", {{"item", "Teleport"}}}},
       "invalid args `options` for command `new`: unknown predefined item `Teleport`"},
      {"new", {{"kind", "MenuItem"}, {"options", {{"text", "x"}, {"items", Json::array()}}}},
       "invalid args `options` for command `new`: only a Menu or a Submenu holds `items`"},
      {"new", {{"kind", "Icon"}, {"options", {{"text", "x"}, {"icon", bar[0]}}}},
       "invalid args `options` for command `new`: option `icon`: resource id " +
           std::to_string(bar[0].get<int>()) + " is not an image"},
      {"set_checked", {{"rid", item[0]}, {"checked", true}}, "`set_checked` does not apply to a MenuItem"},
      {"items", {{"rid", item[0]}}, "`items` does not apply to a MenuItem"},
      {"text", {{"rid", bar[0]}}, "`text` does not apply to a Menu"},
      {"set_as_app_menu", {{"rid", sub[0]}}, "`set_as_app_menu` does not apply to a Submenu"},
      {"text", {{"rid", item[0]}, {"kind", "Check"}}, "resource id " + rid + " is a MenuItem, not a Check"},
      {"text", {{"rid", image}}, "resource id " + std::to_string(image.get<int>()) + " is not a menu or menu item"},
      {"text", {{"rid", 999}}, "resource id 999 is invalid"},
      {"remove", {{"rid", bar[0]}, {"item", {item[0], "MenuItem"}}}, "menu item `a` is not in this menu"},
      {"popup", {{"rid", bar[0]}, {"at", {{"left", 3}}}},
       "invalid args `at` for command `popup`: expected {\"x\", \"y\"}, or it inside {\"Logical\": ...} or "
       "{\"Physical\": ...}"},
      {"set_as_window_menu", {{"rid", bar[0]}, {"window", "missing"}}, "window not found: missing"},
      {"set_as_windows_menu_for_nsapp", {{"rid", sub[0]}},
       "`set_as_windows_menu_for_nsapp`: the Window menu belongs to the macOS application menu; GTK windows have "
       "no such menu"},
      {"set_as_help_menu_for_nsapp", {{"rid", sub[0]}},
       "`set_as_help_menu_for_nsapp`: the Help menu belongs to the macOS application menu; GTK windows have no such "
       "menu"},
      {"nothing", Json::object(), "Command nothing not found"},
  };
  // The host's entries before the refusals, compared after them to show none reached the host.
  const auto calls_before = menus->calls;
  for (const auto& [command, args, text] : cases) EXPECT_EQ(refusal(command, args), text) << command << " " << args;
  EXPECT_EQ(menus->calls, calls_before);
  // bar still holds only sub and other nothing, though several cases tried to add to them.
  EXPECT_EQ(menu("items", {{"rid", bar[0]}}).size(), 1u);
  EXPECT_EQ(menu("items", {{"rid", other[0]}}).size(), 0u);
}

TEST_F(Menus, ASubmenuCannotGoInsideItself) {
  const Json outer = make("Submenu", {{"id", "outer"}, {"text", "Outer"}, {"items", Json::array()}});
  const Json inner = make("Submenu", {{"id", "inner"}, {"text", "Inner"}, {"items", Json::array()}});
  menu("append", {{"rid", outer[0]}, {"items", {{inner[0], "Submenu"}}}});
  const std::string prefix = "invalid args `items` for command `append`: ";
  // A submenu placed directly into itself is refused.
  EXPECT_EQ(refusal("append", {{"rid", outer[0]}, {"items", {{outer[0], "Submenu"}}}}),
            prefix + "submenu `outer` cannot go inside itself");
  // Taken out, the outer submenu could go anywhere but below itself.
  const Json bar = make("Menu", Json::object());
  menu("append", {{"rid", bar[0]}, {"items", {{outer[0], "Submenu"}}}});
  // Removing outer from bar detaches it from bar only; inner stays inside outer.
  menu("remove", {{"rid", bar[0]}, {"item", {outer[0], "Submenu"}}});
  // Appending outer into inner would make outer its own grandchild; this is refused with the same
  // message as placing it into itself.
  EXPECT_EQ(refusal("append", {{"rid", inner[0]}, {"items", {{outer[0], "Submenu"}}}}),
            prefix + "submenu `outer` cannot go inside itself");
}

// A held item named twice in one call, at two levels of its descriptions,
// would sit in two menus; a submenu named below its own descendant would then
// hold itself.
TEST_F(Menus, ACallThatNamesAnItemTwiceAtAnyLevelIsRefused) {
  // twice names shared once directly and once inside the wrap description.
  const Json shared = make("Submenu", {{"id", "shared"}, {"text", "Shared"}, {"items", Json::array()}});
  const Json twice = {{shared[0], "Submenu"}, {{"id", "wrap"}, {"text", "Wrap"}, {"items", {{shared[0], "Submenu"}}}}};
  // Refused in new and in append alike, with the message for an item already in a menu, though
  // shared sits in none.
  EXPECT_EQ(refusal("new", {{"kind", "Submenu"}, {"options", {{"text", "T"}, {"items", twice}}}}),
            "invalid args `options` for command `new`: menu item `shared` is in a menu already; remove it there "
            "first");
  const Json bar = make("Menu", {{"id", "bar"}});
  EXPECT_EQ(refusal("append", {{"rid", bar[0]}, {"items", twice}}),
            "invalid args `items` for command `append`: menu item `shared` is in a menu already; remove it there "
            "first");
  // Below a description, a submenu still cannot go under itself.
  const Json inner = make("Submenu", {{"id", "inner"}, {"text", "Inner"}, {"items", Json::array()}});
  // inner now sits inside shared.
  menu("append", {{"rid", shared[0]}, {"items", {{inner[0], "Submenu"}}}});
  // wrap, placed in inner, would hold shared, which is inner's own parent.
  EXPECT_EQ(refusal("append", {{"rid", inner[0]},
                               {"items", {{{"id", "wrap"}, {"text", "Wrap"}, {"items", {{shared[0], "Submenu"}}}}}}}),
            "invalid args `items` for command `append`: submenu `shared` cannot go inside itself");
  // The refusals changed nothing: bar and inner are empty, and shared holds only inner.
  EXPECT_EQ(menu("items", {{"rid", bar[0]}}), Json::array());
  EXPECT_EQ(menu("items", {{"rid", inner[0]}}), Json::array());
  EXPECT_EQ(menu("items", {{"rid", shared[0]}}).size(), 1u);
}

// Menus nest at most max_menu_levels deep: a menu is one level, each submenu
// below it one more, however the page builds them.
TEST_F(Menus, MenusNestAtMostTheLimitHoweverThePageBuildsThem) {
  // The expectations are written in terms of the module's limit, whatever its value.
  constexpr int limit = static_cast<int>(max_menu_levels);
  auto submenu = [&](const std::string& id, Json items = Json::array()) {
    // Arguments for new of a Submenu with the given items; chain takes only their options.
    return Json{{"kind", "Submenu"}, {"options", {{"id", id}, {"text", id}, {"items", std::move(items)}}}};
  };
  // A chain of `levels` submenus built bottom up, one `new` per level; [rid, id] of its top.
  auto chain = [&](const std::string& name, int levels) {
    // Level 1 is an empty submenu, and each further level wraps the previous top by its [rid,
    // "Submenu"] pair. The answered top is a held submenu `levels` deep, named name + levels.
    Json top = make("Submenu", {{"id", name + "1"}, {"text", "1"}, {"items", Json::array()}});
    for (int level = 2; level <= levels; ++level)
      top = make("Submenu", submenu(name + std::to_string(level), {{top[0], "Submenu"}})["options"]);
    return top;
  };
  // The arguments key is options for new and items for the others; the message names the submenu
  // being placed and the depth it would reach.
  auto too_deep = [&](const std::string& command, const std::string& id, int levels) {
    return "invalid args `" + std::string(command == "new" ? "options" : "items") + "` for command `" + command +
           "`: menus nest at most " + std::to_string(limit) + " levels; submenu `" + id + "` here would make " +
           std::to_string(levels);
  };

  // Bottom up, one `new` per level.
  const Json full = chain("up", limit);
  // A new submenu over a full chain reaches limit + 1. The message names the chain's top, the held
  // submenu being placed, not the new one.
  EXPECT_EQ(refusal("new", submenu("over", {{full[0], "Submenu"}})), too_deep("new", "up" + std::to_string(limit), limit + 1));
  // A Menu counts as one level, like a submenu, so holding the chain also reaches limit + 1.
  EXPECT_EQ(refusal("new", {{"kind", "Menu"}, {"options", {{"items", {{full[0], "Submenu"}}}}}}),
            too_deep("new", "up" + std::to_string(limit), limit + 1));
  // One description nested past the limit.
  Json described = {{"id", "d0"}, {"text", "d0"}};
  // d0 has no items, so it is a plain item and adds no level. d1 through d<limit> are submenus, so
  // inside a Menu they make limit + 1, named by the outermost, d<limit>.
  for (int level = 1; level <= limit; ++level)
    described = {{"id", "d" + std::to_string(level)}, {"text", "d"}, {"items", {described}}};
  EXPECT_EQ(refusal("new", {{"kind", "Menu"}, {"options", {{"items", {described}}}}}),
            too_deep("new", "d" + std::to_string(limit), limit + 1));

  // Top down: a chain appended below the deepest submenu of a nested menu.
  auto deepest_of = [&](Json node) {
    // Follows each node's first item down until one has no items; every node here is a submenu, so
    // items applies to each.
    for (Json items = menu("items", {{"rid", node[0]}}); !items.empty(); items = menu("items", {{"rid", node[0]}}))
      node = items[0];
    return node;
  };
  // The chain's deepest submenu sits at level limit / 2.
  const Json lowest = deepest_of(chain("top", limit / 2));  // at level limit / 2
  // Placed below that, this chain of limit − limit / 2 + 1 levels makes limit / 2 + limit − limit
  // / 2 + 1 = limit + 1.
  const Json lower = chain("low", limit - limit / 2 + 1);
  const auto calls_before = menus->calls;
  // Each refusal leaves lower unplaced, so the same chain can be tried with all three commands.
  for (const std::string command : {"append", "prepend", "insert"}) {
    Json args = {{"rid", lowest[0]}, {"items", {{lower[0], "Submenu"}}}};
    if (command == "insert") args["position"] = 0;
    EXPECT_EQ(refusal(command, args), too_deep(command, "low" + std::to_string(limit - limit / 2 + 1), limit + 1))
        << command;
  }
  EXPECT_EQ(menus->calls, calls_before) << "a refused call changed a menu";
  // One level less fits exactly; a plain item below its deepest submenu adds no level.
  menu("append", {{"rid", lowest[0]}, {"items", {{chain("fit", limit - limit / 2)[0], "Submenu"}}}});
  const Json deepest = deepest_of(lowest);
  // A plain item below the deepest submenu adds no level.
  menu("append", {{"rid", deepest[0]}, {"items", {{{"id", "leaf"}, {"text", "Leaf"}}}}});
  // A description with an items key, even an empty one, is a submenu and would add a level.
  EXPECT_EQ(refusal("append", {{"rid", deepest[0]},
                               {"items", {{{"id", "one-more"}, {"text", "x"}, {"items", Json::array()}}}}}),
            too_deep("append", "one-more", limit + 1));
}

// One menu holds at most max_menu_items items over all its levels: its
// submenus' items count, and so does each submenu, however the page builds it.
TEST_F(Menus, AMenuHoldsAtMostTheItemLimitOverAllItsLevels) {
  constexpr int limit = static_cast<int>(max_menu_items);
  auto plain = [](int count, const std::string& name) {
    Json items = Json::array();
    for (int n = 0; n < count; ++n) items.push_back({{"id", name + std::to_string(n)}, {"text", "x"}});
    return items;
  };
  // A submenu holding `count` plain items: count + 1 items where it goes.
  auto submenu = [&](const std::string& name, int count) {
    // Where it goes, a submenu description counts itself plus its items: count + 1.
    return Json{{"id", name}, {"text", name}, {"items", plain(count, name + "-")}};
  };
  auto submenus = [&](int count, int each) {
    Json items = Json::array();
    for (int n = 0; n < count; ++n) items.push_back(submenu("s" + std::to_string(n), each));
    return items;
  };
  // The message reports the whole count the call would make, not just the first item over the
  // limit, as the 10,000 and 2 × limit − 1 cases show.
  auto too_many = [&](const std::string& command, int items) {
    return "invalid args `" + std::string(command == "new" ? "options" : "items") + "` for command `" + command +
           "`: a menu holds at most " + std::to_string(limit) + " items over all its levels; this would make " +
           std::to_string(items);
  };
  // Makes a new held submenu of count items on each call and answers its [rid, "Submenu"] pair. On
  // its own it counts only its items, so one of limit items can still be made.
  auto held_submenu = [&](const std::string& name, int count) {
    return Json{make("Submenu", submenu(name, count))[0], "Submenu"};
  };

  struct NewCase {
    const char* what;
    const char* kind;
    Json items;
    int refused_at;  // 0: made
  } new_cases[] = {
      {"a flat menu at the limit", "Menu", plain(limit, "i"), 0},
      {"a flat menu past it", "Menu", plain(limit + 1, "i"), limit + 1},
      {"a submenu on its own at the limit", "Submenu", plain(limit, "i"), 0},
      {"a submenu on its own past it", "Submenu", plain(limit + 1, "i"), limit + 1},
      {"ten submenus of 99", "Menu", submenus(10, 99), 0},
      {"ten submenus of 99 and one more item", "Menu",
       [&] {
         // Ten submenus of 99 count 10 × (1 + 99) = 1000 items. These two cases expect that to be
         // exactly the limit and one more item to make limit + 1, so they expect max_menu_items to
         // be 1000.
         auto items = submenus(10, 99);
         items[9]["items"].push_back({{"text", "x"}});
         return items;
       }(),
       limit + 1},
      {"submenus nested three deep", "Menu",
       Json::array({{{"text", "a"}, {"items", {{{"text", "b"}, {"items", {submenu("c", limit - 3)}}}}}}}), 0},
      {"submenus nested three deep, one more", "Menu",
       Json::array({{{"text", "a"}, {"items", {{{"text", "b"}, {"items", {submenu("c", limit - 2)}}}}}}}), limit + 1},
      {"a held submenu and its items", "Menu", Json::array({held_submenu("held", limit - 1)}), 0},
      {"a held submenu past it", "Menu", Json::array({held_submenu("held", limit)}), limit + 1},
      {"a submenu of 10,000", "Submenu", plain(10'000, "i"), 10'000},
  };
  // Nested three deep, a, b and c count one each, plus c's limit − 3 items, making exactly limit.
  // The submenu of 10,000 is reported with its full count.
  for (const auto& c : new_cases) {
    Json options = {{"text", "T"}, {"items", c.items}};
    // A Menu is described without text, so the text option is dropped for that kind.
    if (std::string_view(c.kind) == "Menu") options.erase("text");
    auto made = call("plugin:menu|new", {{"kind", c.kind}, {"options", options}});
    // refused_at of 0 means the call must succeed.
    if (c.refused_at == 0)
      EXPECT_TRUE(made) << c.what << ": " << made.error();
    else
      EXPECT_EQ(error_of(made), too_many("new", c.refused_at)) << c.what;
  }

  // A menu bar of limit - 1 items: a submenu inside it counts the whole bar,
  // and a submenu appended into it brings its own items.
  const Json bar = make("Menu", {{"items", {submenu("inner", limit - 3), {{"id", "last"}, {"text", "Last"}}}}});
  const Json inner = menu("get", {{"rid", bar[0]}, {"id", "inner"}});
  const Json alone = make("Submenu", submenu("alone", limit - 1));
  const auto calls_before = menus->calls;
  for (const std::string command : {"append", "prepend", "insert"}) {
    auto args = [&](const Json& rid, Json items) {
      Json a = {{"rid", rid}, {"items", std::move(items)}};
      if (command == "insert") a["position"] = 0;
      return a;
    };
    SCOPED_TRACE(command);
    // Two items into inner make limit − 1 + 2 = limit + 1; the count covers the whole bar, not
    // inner alone.
    EXPECT_EQ(refusal(command, args(inner[0], plain(2, "two"))), too_many(command, limit + 1));
    EXPECT_EQ(refusal(command, args(bar[0], plain(2, "two"))), too_many(command, limit + 1));
    // A fresh held submenu of one item brings two.
    EXPECT_EQ(refusal(command, args(inner[0], {held_submenu("one", 1)})), too_many(command, limit + 1));
    // Inside the bar, alone counts 1 + (limit − 1), making limit − 1 + limit = 2 × limit − 1.
    EXPECT_EQ(refusal(command, args(bar[0], {{alone[0], "Submenu"}})), too_many(command, 2 * limit - 1));
    // The submenu on its own takes one more.
    EXPECT_EQ(refusal(command, args(alone[0], plain(2, "two"))), too_many(command, limit + 1));
  }
  EXPECT_EQ(menus->calls, calls_before) << "a refused call changed a menu";
  // inner still holds its limit − 3 items.
  EXPECT_EQ(menu("items", {{"rid", inner[0]}}).size(), std::size_t(limit - 3));
  // Exactly at the limit, each way in.
  menu("append", {{"rid", inner[0]}, {"items", plain(1, "fits")}});
  menu("remove_at", {{"rid", inner[0]}, {"position", limit - 3}});
  menu("prepend", {{"rid", bar[0]}, {"items", plain(1, "fits")}});
  menu("remove_at", {{"rid", bar[0]}, {"position", 0}});
  // An empty held submenu counts one and stays, so bar now holds exactly limit. Position 5 needs
  // inner to hold at least five items.
  menu("insert", {{"rid", inner[0]}, {"items", {held_submenu("empty", 0)}}, {"position", 5}});
  // alone reaches limit on its own.
  menu("append", {{"rid", alone[0]}, {"items", plain(1, "fits")}});
  // With bar full, any further item into inner is refused.
  EXPECT_EQ(refusal("append", {{"rid", inner[0]}, {"items", plain(1, "more")}}), too_many("append", limit + 1));
}

TEST_F(Menus, SettingAMenuAnswersTheMenuItReplaced) {
  const Json first = make("Menu", {{"id", "first"}});
  const Json second = make("Menu", {{"id", "second"}});
  // Without a window, the menu goes to the caller's window, sub-window in the host entries. The
  // first menu set there answers null.
  EXPECT_EQ(menu("set_as_window_menu", {{"rid", first[0]}}), nullptr);
  EXPECT_EQ(menu("set_as_window_menu", {{"rid", second[0]}, {"window", "main"}}), nullptr);
  // Replacing first answers first's own [rid, id], the handle the page already held.
  EXPECT_EQ(menu("set_as_window_menu", {{"rid", second[0]}}), first) << "the page's own handle of the menu";
  // kind may be given as well.
  EXPECT_EQ(menu("set_as_app_menu", {{"rid", first[0]}, {"kind", "Menu"}}), nullptr);

  // A menu the page never held, such as the shell's own, comes back as a new handle.
  menus->app_menu = default_menu("Product");
  menus->app_menu->id = "shell-default";
  // The replaced menu comes back as a fresh [rid, id] handle, and its six top menus can then be
  // read like any other menu's.
  const Json shell_default = menu("set_as_app_menu", {{"rid", first[0]}});
  ASSERT_EQ(shell_default.size(), 2u) << shell_default;
  EXPECT_EQ(shell_default[1], "shell-default");
  EXPECT_EQ(menu("items", {{"rid", shell_default[0]}}).size(), 6u);
  EXPECT_EQ(menus->calls, (std::vector<std::string>{"window sub-window first", "window main second",
                                                    "window sub-window second", "app first", "app first"}));
}

TEST_F(Menus, APopupOpensInTheCallersWindowAtThePointGiven) {
  const Json context = make("Menu", {{"id", "context"}, {"items", {{{"id", "a"}, {"text", "A"}}}}});
  // Without a point the popup carries no coordinates. A bare point and a Logical one read alike, a
  // Physical one is marked physical, and window main overrides the caller's window.
  menu("popup", {{"rid", context[0]}});
  menu("popup", {{"rid", context[0]}, {"at", {{"x", 10}, {"y", 20.5}}}});
  menu("popup", {{"rid", context[0]}, {"at", {{"Physical", {{"x", 3}, {"y", 4}}}}}, {"window", "main"}});
  menu("popup", {{"rid", context[0]}, {"at", {{"Logical", {{"x", 5}, {"y", 6}}}}}});
  EXPECT_EQ(menus->calls, (std::vector<std::string>{"popup sub-window context",
                                                    "popup sub-window context 10.000000,20.500000",
                                                    "popup main context 3.000000,4.000000 physical",
                                                    "popup sub-window context 5.000000,6.000000"}));
}

TEST_F(Menus, TheDefaultMenuHoldsTheStandardMenusWithPredefinedItems) {
  const Json made = menu("create_default", Json::object());
  const Json tops = menu("items", {{"rid", made[0]}});
  std::vector<Json> titles;
  for (const auto& top : tops) titles.push_back(menu("text", {{"rid", top[0]}}));
  EXPECT_EQ(titles, (std::vector<Json>{"Product", "&File", "&Edit", "&View", "&Window", "&Help"}));
  std::vector<std::size_t> sizes;
  for (const auto& top : tops) {
    const Json items = menu("items", {{"rid", top[0]}});
    for (const auto& item : items) EXPECT_EQ(item[2], "Predefined") << item;
    sizes.push_back(items.size());
  }
  // Item counts of the six top menus in order; Help holds none.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{2, 1, 6, 1, 3, 0}));
  // "&" in a product name is shown as it is, not taken for an access key.
  EXPECT_EQ(default_menu("R&D")->items[0]->text, "R&&D");
}

TEST(Accelerators, ReadAsTheDesktopsKeysOrAreRefusedWithTheReason) {
  // Modifiers are read regardless of case, and CmdOrCtrl and Option become control and alt.
  // Letters and digits become lowercase key names, and named keys take the desktop's spellings,
  // such as plus, comma and Up.
  const std::pair<std::string, Accelerator> read[] = {
      {"CmdOrCtrl+Shift+S", {.control = true, .shift = true, .key = "s"}},
      {"alt+F4", {.alt = true, .key = "F4"}},
      {"F11", {.key = "F11"}},
      {"Ctrl+Plus", {.control = true, .key = "plus"}},
      {"Super+Space", {.super = true, .key = "space"}},
      {"Option+KeyQ", {.alt = true, .key = "q"}},
      {"Shift+Digit1", {.shift = true, .key = "1"}},
      {"Ctrl+,", {.control = true, .key = "comma"}},
      {"Ctrl+ArrowUp", {.control = true, .key = "Up"}},
  };
  for (const auto& [text, expected] : read) {
    auto parsed = parse_accelerator(text);
    ASSERT_TRUE(parsed) << text << ": " << parsed.error();
    EXPECT_EQ(*parsed, expected) << text;
  }
  // A trailing + and a doubled ++ both leave an empty part. A key before a modifier is refused
  // with the key already lowercased in the message.
  const std::pair<std::string, std::string> refused[] = {
      {"", "the accelerator is empty"},
      {"Ctrl+", "an empty part between `+`s (write `Plus` for the + key)"},
      {"Ctrl++", "an empty part between `+`s (write `Plus` for the + key)"},
      {"Ctrl+Shift", "the accelerator names no key"},
      {"Hyper+S", "`Hyper` is not a modifier (Ctrl, CmdOrCtrl, Alt, Shift, Super)"},
      {"S+Ctrl", "`s` is followed by more keys; one key comes last"},
      {"Ctrl+F25", "`F25` is not a key this desktop knows"},
      {"Ctrl+é", "`é` is not a key this desktop knows"},
  };
  for (const auto& [text, reason] : refused) {
    auto parsed = parse_accelerator(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error(), reason) << text;
  }
}

}  // namespace
