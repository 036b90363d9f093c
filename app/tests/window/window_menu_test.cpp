// The menu module in the real program on a private Xvfb: the main window
// opens the menu page, which builds menus, has native code click them,
// opens windows and reloads; each outcome is one reported line.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/json.hpp"
#include "window_run.hpp"

namespace {

using shell::Json;

// The page's run, and the screenshots it asked for, in order.
struct MenuRun : window_test::PageRun {
  std::vector<std::string> screenshots;
};

MenuRun run_menu_page() {
  MenuRun run;
  // The page waits while the test looks at the window.
  static_cast<window_test::PageRun&>(run) = window_test::run_page(
      "/menu.html", [&](const std::string& name, const Json& value, test_support::Subprocess& program) {
        if (name != "shot") return;
        run.screenshots.push_back(window_test::save_screenshot(value.get<std::string>() + ".jpg"));
        program.write_line("go");
      });
  return run;
}

class WindowMenu : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { run_ = new MenuRun(run_menu_page()); }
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

}  // namespace
