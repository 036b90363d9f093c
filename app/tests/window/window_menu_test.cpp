// The menu module in the real program on a private Xvfb: the main window
// opens the menu page, which builds menus, has native code click them,
// opens windows and reloads; each outcome is one reported line.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "shell/json.hpp"
#include "window_run.hpp"
#include "x_client.hpp"

namespace {

using shell::Json;
using namespace std::chrono_literals;

// The page's run, and the screenshots it asked for, in order.
struct MenuRun : window_test::PageRun {
  std::vector<std::string> screenshots;
};

// Runs the program with `page` in its main window until the program ends;
// `on_report` sees each report beside the screenshots.
MenuRun run_menu_page(const std::string& page, const window_test::RunOptions& options = {},
                      const window_test::OnReport& on_report = {}) {
  MenuRun run;
  // The page waits while the test looks at the window.
  static_cast<window_test::PageRun&>(run) = window_test::run_page(
      page,
      [&](const std::string& name, const Json& value, test_support::Subprocess& program) {
        if (name == "shot") {
          run.screenshots.push_back(window_test::save_screenshot(value.get<std::string>() + ".jpg"));
          program.write_line("go");
        }
        if (on_report) on_report(name, value, program);
      },
      options);
  return run;
}

class WindowMenu : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    run_ = new MenuRun(run_menu_page("/menu.html"));
  }
  static void TearDownTestSuite() { delete run_; }
  void SetUp() override {
    ASSERT_EQ(run_->reports.count("error"), 0u) << run_->reports["error"];
    ASSERT_TRUE(run_->failure.empty()) << run_->failure;
  }
  static const Json& report(const std::string& name) { return run_->reports[name]; }
  static MenuRun* run_;
};
MenuRun* WindowMenu::run_ = nullptr;

Json ok(Json value) { return {{"ok", true}, {"value", std::move(value)}}; }
Json size(int width, int height) { return {{"height", height}, {"width", width}}; }

const Json default_menu_bar = Json::parse(R"([
    ["Quillora-AI面试助手", "_About", "_Quit"],
    ["_File", "_Close Window"],
    ["_Edit", "_Undo", "_Redo", "Cu_t", "_Copy", "_Paste", "Select _All"],
    ["_View", "_Full Screen"],
    ["_Window", "Mi_nimize", "Ma_ximize", "_Close Window"],
    ["_Help"]])");

TEST_F(WindowMenu, TheMainWindowsPageHasTheConfiguredSizeBelowItsMenuBar) {
  const Json& size_report = report("size");
  EXPECT_EQ(size_report["page"], Json({1440, 750})) << "the page is not the configured size";
  EXPECT_EQ(size_report["inner"], ok(size(1440, 750)));
  EXPECT_EQ(size_report["bar"], default_menu_bar);
}

TEST_F(WindowMenu, AWindowThePageOpensHasNoMenuBarAndTheSizeItAskedFor) {
  const Json& created = report("created");
  EXPECT_EQ(created["bar"], Json::array());
  EXPECT_EQ(created["page"], Json({300, 200}));
  EXPECT_EQ(created["inner"], size(300, 200));
}

TEST_F(WindowMenu, APageBuildsTheWindowsMenuBarAndItsItemsReachThePage) {
  const Json& built = report("windowMenu");
  EXPECT_EQ(built["id"], "page-menu");
  EXPECT_EQ(built["replaced"], true) << "set_as_window_menu did not answer the default menu it replaced";
  EXPECT_EQ(built["kinds"], Json({"MenuItem", "Check", "Predefined", "Icon"}));
  EXPECT_EQ(built["bar"], Json::parse(R"([["_File", "_Save", "_Autosave", "---", "_Export"],
                                          ["_View", "_Zoom", "_Full Screen"]])"));
  EXPECT_EQ(built["page"], Json({1440, 750}));

  const Json& activation = report("activation");
  EXPECT_EQ(activation["opened"], Json::parse(R"([["_Save", "_Autosave", "---", "_Export"]])"));
  EXPECT_EQ(activation["received"], Json({"save", "autosave"}));
  EXPECT_EQ(activation["checkedAfterClick"], false) << "a click on a check item did not uncheck it";
  EXPECT_EQ(activation["bar"], Json::parse(R"([["_File", "Save _All", "_Autosave", "---", "_Export", "_Late"],
                                                ["_View", "_Zoom", "_Full Screen"]])"));
  ASSERT_GE(run_->screenshots.size(), 1u);
  EXPECT_FALSE(run_->screenshots[0].empty()) << "no screenshot of the open menu";
}

TEST_F(WindowMenu, AContextMenuOpensInTheWindowAndItsItemReachesThePage) {
  const Json& popup = report("popup");
  EXPECT_EQ(popup["shown"], ok(nullptr));
  EXPECT_EQ(popup["open"], Json::parse(R"([["Copy _Link", "---", "_Inspect"]])"));
  EXPECT_EQ(popup["received"], "copy-link");
  EXPECT_EQ(popup["after"], Json::array()) << "the context menu stayed open after its item was clicked";
  EXPECT_EQ(popup["atPointer"], ok(nullptr));
  EXPECT_EQ(popup["openAtPointer"], popup["open"]);
  ASSERT_GE(run_->screenshots.size(), 2u);
  EXPECT_FALSE(run_->screenshots[1].empty()) << "no screenshot of the context menu";
}

TEST_F(WindowMenu, TheDefaultMenuComesBackAsTheMenuOfEveryWindowAlsoOfLaterOnes) {
  const Json& app_menu = report("appMenu");
  EXPECT_EQ(app_menu["previous"], true) << "set_as_app_menu did not answer the menu it replaced";
  EXPECT_EQ(app_menu["main"], default_menu_bar);
  EXPECT_EQ(app_menu["before"]["bar"], default_menu_bar);
  EXPECT_EQ(app_menu["before"]["page"], Json({300, 200})) << "a menu bar added later took room from the page";
  EXPECT_EQ(app_menu["later"]["bar"], default_menu_bar);
  EXPECT_EQ(app_menu["later"]["page"], Json({320, 240}));
  EXPECT_EQ(app_menu["later"]["inner"], size(320, 240));
}

TEST_F(WindowMenu, AfterAReloadTheOldPagesChannelsAndResourcesAreGone) {
  const Json& reload = report("reload");
  // The new page's channels carry the numbers the old page's listener and menu used.
  EXPECT_EQ(reload["channelIds"], Json({1, 2, 3}));
  EXPECT_EQ(reload["received"], Json::parse("[[], [], []]")) << "a message for the old page reached the new one";
  EXPECT_EQ(reload["clicked"], true) << "the old page's menu is no longer shown";
  for (const char* resource : {"oldItem", "oldImage"}) {
    EXPECT_EQ(reload[resource]["ok"], false) << resource << ": " << reload[resource];
    EXPECT_TRUE(reload[resource].value("error", "").ends_with(" is invalid")) << reload[resource];
  }
}

TEST_F(WindowMenu, ThePageClosesTheLastWindowAndTheProgramEndsWithStatus0) {
  EXPECT_EQ(run_->events, (std::vector<std::string>{"Ready", "Exit"}));
  EXPECT_EQ(run_->exit_status, 0);
}

// A menu bar with a submenu as large as the item limit lets it be and an
// item with an 8192 by 8192 icon: the page changes them while they are shown, in the menu bar and as
// context menus, and the test closes the window while a context menu is open.
class LargeMenus : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    closing_ = new Closing();
    // The page's last report asks the test to close the window; a close
    // request that is not heard leaves the program waiting.
    run_ = new MenuRun(run_menu_page(
        "/menu-large.html", {.last_report = "close", .reading = 20s},
        [](const std::string& name, const Json&, test_support::Subprocess&) {
          if (name != "close") return;
          // The run's own Xvfb.
          window_test::XClient x(std::getenv("DISPLAY"));
          closing_->popup_windows = x.count_windows_of_type("_NET_WM_WINDOW_TYPE_POPUP_MENU");
          const unsigned long window = x.find_window(window_title);
          if (!window) return;
          x.request_close(window);
          closing_->requested = true;
        }));
  }
  static void TearDownTestSuite() {
    delete run_;
    delete closing_;
  }
  void SetUp() override {
    ASSERT_EQ(run_->reports.count("error"), 0u) << run_->reports["error"];
    ASSERT_TRUE(run_->failure.empty()) << run_->failure;
  }
  static const Json& report(const std::string& name) { return run_->reports[name]; }

  static constexpr const char* window_title = "Quillora-AI面试助手";
  struct Closing {
    bool requested = false;
    std::size_t popup_windows = 0;  // mapped when the close request went
  };
  static MenuRun* run_;
  static Closing* closing_;
};
MenuRun* LargeMenus::run_ = nullptr;
LargeMenus::Closing* LargeMenus::closing_ = nullptr;

// Each call below is answered within these milliseconds, though it waits for the window's thread.
constexpr int icon_bound_ms = 300;
constexpr int change_bound_ms = 1000;
// The most items one menu holds over all its levels, as the page knows it too.
constexpr int item_limit = 1000;

TEST_F(LargeMenus, ChangingAnItemWithAHugeIconIsAnsweredAtOnce) {
  const Json& icon = report("icon");
  ASSERT_EQ(icon["calls"].size(), 4u) << icon;
  for (const auto& took : icon["calls"]) EXPECT_LE(took.get<int>(), icon_bound_ms) << icon["calls"];
  EXPECT_EQ(icon["open"], Json::parse(R"json([["_Picture (large)", "P_lain"]])json"));
}

TEST_F(LargeMenus, AChangeToALargeMenuShownFourTimesIsAnsweredWithinASecond) {
  const Json& changes = report("changes");
  for (const char* call : {"append", "insert", "removeAt", "title", "remove", "titleAfter"})
    EXPECT_LE(changes["calls"][call].get<int>(), change_bound_ms) << call << ": " << changes["calls"];
  // The items are where the page put them, in the menu and in what is shown of it.
  EXPECT_EQ(changes["items"], Json::parse(R"([994, "inserted", "item-1", "item-2", "item-993"])"));
  EXPECT_EQ(changes["open"], Json::parse(R"([[994, "Inserted", "Item 1", "Item 2"]])"));
}

// A submenu of 10,000 items would hold the window's thread for seconds when
// it opens: it is refused. One at the limit opens while another window's
// calls are answered.
TEST_F(LargeMenus, AMenuPastTheItemLimitIsRefusedAndOneAtItOpensWhileAnotherWindowIsAnswered) {
  const Json& limits = report("itemLimits");
  const std::string limit = std::to_string(item_limit);
  const std::string too_many = "a menu holds at most " + limit + " items over all its levels; this would make ";
  EXPECT_EQ(limits["refused"]["new"],
            Json({{"ok", false}, {"error", "invalid args `options` for command `new`: " + too_many + "10000"}}));
  EXPECT_EQ(limits["refused"]["append"],
            Json({{"ok", false}, {"error", "invalid args `items` for command `append`: " + too_many + "10999"}}));
  EXPECT_EQ(limits["popup"]["items"], Json::array({item_limit})) << limits["popup"];
  ASSERT_TRUE(limits.contains("second")) << limits;
  EXPECT_GT(limits["second"]["calls"].get<int>(), 1) << limits["second"];
  EXPECT_LT(limits["second"]["longest"].get<double>(), change_bound_ms) << "a call of the second window waited (ms)";
  std::printf("a context menu of %s items opened in %d ms; the second window's longest wait %.0f ms\n", limit.c_str(),
              limits["popup"]["took"].get<int>(), limits["second"]["longest"].get<double>());
}

TEST_F(LargeMenus, ANewContextMenuClosesTheOneOpenBefore) {
  EXPECT_EQ(report("changes")["openAfterPopups"], 1);
  ASSERT_TRUE(closing_->requested) << "the main window was not found to close";
  EXPECT_EQ(closing_->popup_windows, 1u) << "popup menu windows mapped";
}

// Popups sent in a row are each answered, and only the last is built: each
// of fifty took the window's thread half a second.
TEST_F(LargeMenus, ARunOfPopupsOpensOnlyTheLastOne) {
  const Json& run = report("popupRun");
  EXPECT_EQ(run["answers"], Json({"opened"})) << run;
  EXPECT_EQ(run["open"], 1) << run;
  EXPECT_LE(run["took"].get<int>(), 5000) << run;
}

TEST_F(LargeMenus, AWindowClosedWhileAContextMenuIsOpenEndsTheProgram) {
  ASSERT_TRUE(closing_->requested) << "the main window was not found to close";
  EXPECT_EQ(run_->events, (std::vector<std::string>{"Ready", "Exit"}));
  EXPECT_EQ(run_->exit_status, 0);
  EXPECT_EQ(run_->screenshots.size(), 2u);
}

// A context menu belongs to the document that opened it: the page opens one
// and reloads, then opens one and navigates at once. After each, the next
// document reports what it sees open while the test looks at the display.
class MenuDocuments : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    popup_windows_ = new std::map<std::string, std::size_t>();
    run_ = new MenuRun(run_menu_page(
        "/menu-documents.html", {}, [](const std::string& name, const Json&, test_support::Subprocess& program) {
          if (name != "afterReload" && name != "afterNavigation") return;
          // The page waits until the test has looked.
          window_test::XClient x(std::getenv("DISPLAY"));
          (*popup_windows_)[name] = x.count_windows_of_type("_NET_WM_WINDOW_TYPE_POPUP_MENU");
          program.write_line("go");
        }));
  }
  static void TearDownTestSuite() {
    delete run_;
    delete popup_windows_;
  }
  void SetUp() override {
    ASSERT_EQ(run_->reports.count("error"), 0u) << run_->reports["error"];
    ASSERT_TRUE(run_->failure.empty()) << run_->failure;
  }
  static const Json& report(const std::string& name) { return run_->reports[name]; }
  static MenuRun* run_;
  static std::map<std::string, std::size_t>* popup_windows_;  // mapped, by the report the test looked at
};
MenuRun* MenuDocuments::run_ = nullptr;
std::map<std::string, std::size_t>* MenuDocuments::popup_windows_ = nullptr;

TEST_F(MenuDocuments, AContextMenuClosesWhenItsDocumentGoes) {
  const Json& before = report("beforeReload");
  EXPECT_EQ(before["answer"], ok(nullptr));
  EXPECT_EQ(before["open"], Json::parse(R"([["_Copy", "---", "_Inspect"]])")) << "the context menu did not open";
  for (const char* next : {"afterReload", "afterNavigation"}) {
    EXPECT_EQ(report(next)["open"], Json::array()) << next << ": the old document's context menu is still open";
    EXPECT_EQ((*popup_windows_)[next], 0u) << next << ": popup menu windows mapped";
  }
}

TEST_F(MenuDocuments, ThePageClosesItsWindowAndTheProgramEndsWithStatus0) {
  EXPECT_EQ(run_->events, (std::vector<std::string>{"Ready", "Exit"}));
  EXPECT_EQ(run_->exit_status, 0);
}

}  // namespace
