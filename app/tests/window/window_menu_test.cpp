// The menu module in the real program on a private Xvfb: the main window
// opens the menu page, which builds menus, has native code click them,
// opens windows and reloads; each outcome is one reported line.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "window_run.hpp"
#include "x_client.hpp"
#include "shell/json.hpp"
#include "test_support/subprocess.hpp"
#include "test_support/xvfb_display.hpp"

namespace {

using shell::Json;
using namespace std::chrono_literals;

struct MenuRun {
  std::map<std::string, Json> reports;  // by name
  std::vector<std::string> screenshots;
  std::vector<std::string> events;
  int exit_status = -1;
  std::string failure;
};

// What a test does when the page reports `name`, beside keeping the report.
using OnReport = std::function<void(const std::string& name, test_support::Subprocess& program,
                                    const std::string& display)>;

// Runs the program with `page` in its main window until the program ends;
// `reading` bounds each wait for its next line.
MenuRun run_menu_page(const std::string& page, const OnReport& on_report = {},
                      std::chrono::seconds reading = 60s) {
  MenuRun run;
  test_support::TempDir home;
  window_test::set_environment(home);
  test_support::XvfbDisplay display({1920, 1080, 24, {}});
  if (display.display().empty()) {
    run.failure = "Xvfb did not start";
    return run;
  }
  auto server = window_test::start_page_server();
  if (server.origin.empty()) {
    run.failure = "the loopback server did not start";
    return run;
  }
  const std::string& origin = server.origin;
  test_support::Subprocess program({WINDOW_TEST_PROGRAM},
                                   {"QUILLORA_TEST_ORIGIN=" + origin, "QUILLORA_TEST_PAGE=" + origin + "/" + page});
  // The program ends at the end of the page; every wait is bounded.
  while (auto line = program.read_line(reading)) {
    if (line->starts_with("event ")) run.events.push_back(line->substr(6));
    if (!line->starts_with("report ")) continue;
    const auto rest = line->substr(7);
    const auto name_end = rest.find(' ');
    auto value = shell::parse_page_json(rest.substr(name_end + 1));
    const auto name = rest.substr(0, name_end);
    run.reports[name] = value ? *value : Json(rest);
    // The page waits while the test looks at the window.
    if (name == "shot") {
      run.screenshots.push_back(window_test::save_screenshot(run.reports[name].get<std::string>() + ".jpg"));
      program.write_line("go");
    }
    if (on_report) on_report(name, program, display.display());
  }
  if (run.events.empty() || run.events.back() != "Exit") program.kill();
  run.exit_status = program.wait();
  server.process->kill();
  server.process->wait();
  return run;
}

class WindowMenu : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    run_ = new MenuRun(run_menu_page("menu.html"));
    if (run_->failure.empty() && !run_->reports.count("done")) run_->failure = "the menu page did not finish its checks";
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

// A menu bar with a submenu of 2,000 items and an item with an 8192 by 8192
// icon: the page changes them while they are shown, in the menu bar and as
// context menus, and the test closes the window while a context menu is open.
class LargeMenus : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    closing_ = new Closing();
    run_ = new MenuRun(run_menu_page(
        "menu-large.html",
        [](const std::string& name, test_support::Subprocess&, const std::string& display) {
          if (name != "close") return;
          window_test::XClient x(display);
          closing_->popup_windows = x.count_windows_of_type("_NET_WM_WINDOW_TYPE_POPUP_MENU");
          const unsigned long window = x.find_window(window_title);
          if (!window) return;
          x.request_close(window);
          closing_->requested = true;
        },
        // A close request that is not heard leaves the program waiting.
        20s));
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
  EXPECT_EQ(changes["items"], Json::parse(R"([2000, "inserted", "item-1", "item-2", "item-1999"])"));
  EXPECT_EQ(changes["open"], Json::parse(R"([[2000, "Inserted", "Item 1", "Item 2"]])"));
}

TEST_F(LargeMenus, ANewContextMenuClosesTheOneOpenBefore) {
  EXPECT_EQ(report("changes")["openAfterPopups"], 1);
  ASSERT_TRUE(closing_->requested) << "the main window was not found to close";
  EXPECT_EQ(closing_->popup_windows, 1u) << "popup menu windows mapped";
}

TEST_F(LargeMenus, AWindowClosedWhileAContextMenuIsOpenEndsTheProgram) {
  ASSERT_TRUE(closing_->requested) << "the main window was not found to close";
  EXPECT_EQ(run_->events, (std::vector<std::string>{"Ready", "Exit"}));
  EXPECT_EQ(run_->exit_status, 0);
  EXPECT_EQ(run_->screenshots.size(), 2u);
}

}  // namespace
