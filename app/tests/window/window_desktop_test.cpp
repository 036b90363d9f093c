// The program's windows as the desktop and the user meet them, on a private
// Xvfb: what the X server holds of each window (icon, states, focus hint,
// visual), what a top-level navigation reaches, a drag made with the pointer,
// About opened from the menu, the theme and the pointer's position. Each run
// is the real program (quillora-window-test) on a loopback test page; the page
// reports and waits while the test looks and acts.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "config/window_icon.hpp"
#include "platform/image_encoders.hpp"
#include "platform/screen_capture.hpp"
#include "shell/json.hpp"
#include "test_support/subprocess.hpp"
#include "test_support/xvfb_display.hpp"
#include "x_client.hpp"

namespace {

using shell::Json;
using window_test::XClient;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Point {
  int x = 0, y = 0;
};

Point point_of(const Json& value) { return {value.value("x", 0), value.value("y", 0)}; }

// The context's icon as _NET_WM_ICON carries it: ARGB, one value per pixel.
std::vector<std::uint32_t> context_icon_argb() {
  const auto icon = config::default_window_icon();
  std::vector<std::uint32_t> argb;
  for (std::size_t i = 0; i + 3 < icon.rgba.size(); i += 4)
    argb.push_back(std::uint32_t{icon.rgba[i + 3]} << 24 | std::uint32_t{icon.rgba[i]} << 16 |
                   std::uint32_t{icon.rgba[i + 1]} << 8 | icon.rgba[i + 2]);
  return argb;
}

std::string artefact_path(const std::string& name) {
  std::filesystem::create_directories(ARTEFACT_DIR);
  return std::string(ARTEFACT_DIR) + "/" + name;
}

class Screen {
 public:
  // The whole X screen now; also written to the artefacts as `name` for a person to look at.
  static Screen capture(const std::string& name) {
    Screen screen;
    auto capture = platform::make_screen_capture();
    auto displays = capture->displays();
    if (!displays || displays->empty()) return screen;
    auto image = capture->capture(displays->front());
    if (!image) return screen;
    screen.image_ = std::move(*image);
    if (auto jpeg = platform::encode_jpeg(screen.image_, 90))
      std::ofstream(artefact_path(name), std::ios::binary)
          .write(reinterpret_cast<const char*>(jpeg->data()), static_cast<std::streamsize>(jpeg->size()));
    return screen;
  }

  bool empty() const { return image_.pixels == nullptr; }

  // Red, green and blue at (x, y).
  std::array<std::uint8_t, 3> rgb(int x, int y) const {
    const auto* p = image_.row(static_cast<std::uint32_t>(y)) + std::size_t(x) * 4;
    if (image_.layout == platform::PixelLayout::bgrx) return {p[2], p[1], p[0]};
    return {p[0], p[1], p[2]};
  }

  // Whether the opaque pixels of `argb` (width by height) appear unscaled anywhere inside `area`.
  bool shows(const std::vector<std::uint32_t>& argb, int width, int height, XClient::Geometry area) const {
    std::vector<std::pair<Point, std::array<std::uint8_t, 3>>> opaque;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const std::uint32_t pixel = argb[std::size_t(y) * width + x];
        if (pixel >> 24 == 0xff)
          opaque.push_back({{x, y}, {std::uint8_t(pixel >> 16), std::uint8_t(pixel >> 8), std::uint8_t(pixel)}});
      }
    if (opaque.empty() || empty()) return false;
    const int right = std::min<int>(area.x + area.width, int(image_.width)) - width;
    const int bottom = std::min<int>(area.y + area.height, int(image_.height)) - height;
    for (int top = std::max(area.y, 0); top <= bottom; ++top)
      for (int left = std::max(area.x, 0); left <= right; ++left) {
        bool all = true;
        for (const auto& [at, color] : opaque)
          if (rgb(left + at.x, top + at.y) != color) {
            all = false;
            break;
          }
        if (all) return true;
      }
    return false;
  }

 private:
  platform::Image image_;
};

// Sets environment variables for the program runs of this process and puts them back afterwards.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(std::map<std::string, std::string> values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name.c_str());
      saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
      setenv(name.c_str(), value.c_str(), 1);
    }
  }
  ~ScopedEnvironment() {
    for (const auto& [name, old] : saved_)
      if (old)
        setenv(name.c_str(), old->c_str(), 1);
      else
        unsetenv(name.c_str());
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// One run of the program on a loopback page of its own display: the page's
// reports by name, the addresses a stand-in default browser received, and the
// requests of the loopback server whose query holds "record=".
class Session {
 public:
  struct XvfbSize {
    std::uint16_t width, height;
  };

  Session(XvfbSize size, const std::string& page, std::map<std::string, std::string> environment) {
    install_browser();
    environment.insert({{"XDG_CACHE_HOME", home_.path() + "/cache"},
                        {"XDG_DATA_HOME", home_.path() + "/data"},
                        {"XDG_CONFIG_HOME", home_.path() + "/config"},
                        {"NO_AT_BRIDGE", "1"}});
    environment_ = std::make_unique<ScopedEnvironment>(std::move(environment));
    display_ =
        std::make_unique<test_support::XvfbDisplay>(test_support::XvfbServer::Options{size.width, size.height, 24, {}});
    if (display_->display().empty()) {
      failure = "Xvfb did not start";
      return;
    }
    // The HTTP scope's port stays free for the other window test.
    server_ = std::make_unique<test_support::Subprocess>(
        std::vector<std::string>{PYTHON3, "-u", LOOPBACK_SERVER, WINDOW_TEST_PAGES, "no-scope"});
    auto port_line = server_->read_line(30s);
    if (!port_line || !port_line->starts_with("port ")) {
      failure = "the loopback server did not start";
      return;
    }
    origin = "http://127.0.0.1:" + port_line->substr(5);
    (void)server_->read_line(30s);  // "scope no"
    program_ = std::make_unique<test_support::Subprocess>(
        std::vector<std::string>{WINDOW_TEST_PROGRAM},
        std::vector<std::string>{"QUILLORA_TEST_ORIGIN=" + origin, "QUILLORA_TEST_PAGE=" + origin + "/" + page});
  }

  const std::string& display() const { return display_->display(); }
  bool running() const { return failure.empty(); }

  // Reads the program's lines for at most `wait`; true when one arrived.
  bool read_for(std::chrono::milliseconds wait) {
    if (!program_) return false;
    auto line = program_->read_line(wait);
    if (!line) return false;
    const auto space = line->find(' ');
    const std::string kind = line->substr(0, space), rest = space == std::string::npos ? "" : line->substr(space + 1);
    if (kind == "report") {
      const auto name_end = rest.find(' ');
      auto value = shell::parse_page_json(rest.substr(name_end + 1));
      reports[rest.substr(0, name_end)] = value ? *value : Json(rest);
      if (rest.starts_with("error ")) failure = "the page failed: " + rest;
    } else if (kind == "browser") {
      browser.push_back(rest);
    } else if (*line == "event Exit") {
      exited_ = true;
    }
    return true;
  }

  // Reads until `arrived` holds; on time-out or a page error the session has failed, naming `what`.
  template <class Condition>
  bool until(Condition arrived, const std::string& what, std::chrono::seconds limit = 60s) {
    const auto deadline = Clock::now() + limit;
    while (running() && !arrived()) {
      if (Clock::now() > deadline) {
        failure = "waited in vain for " + what;
        return false;
      }
      read_for(200ms);
    }
    return running();
  }
  bool until_report(const std::string& name, std::chrono::seconds limit = 60s) {
    return until([&] { return reports.count(name) > 0; }, "the report " + name, limit);
  }

  // Lets the page go on from its wait_for_test.
  void answer() { program_->write_line("go"); }

  // Waits for the program to end (or ends it), then collects the server's requests.
  void finish() {
    if (program_) {
      if (running()) until_report("done");
      // The page closes its last window once it is done; the program then hands Exit to the plug-ins.
      until([&] { return exited_; }, "the program's exit");
      if (!exited_) program_->kill();
      exit_status = program_->wait();
    }
    if (server_) {
      server_->kill();
      while (auto line = server_->read_line(1s))
        if (line->starts_with("request ")) requests.push_back(line->substr(8));
      server_->wait();
    }
  }

  std::string origin;
  std::map<std::string, Json> reports;
  std::vector<std::string> browser;
  std::vector<std::string> requests;
  std::string failure;
  int exit_status = -1;

 private:
  // The desktop's default handler of web addresses: a script that prints "browser ADDRESS".
  void install_browser() {
    const std::string script = home_.path() + "/browser.sh";
    std::ofstream(script) << "#!/bin/sh\necho \"browser $1\"\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    std::filesystem::create_directories(home_.path() + "/data/applications");
    std::ofstream(home_.path() + "/data/applications/test-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" << script
        << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
    std::filesystem::create_directories(home_.path() + "/config");
    std::ofstream(home_.path() + "/config/mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/http=test-browser.desktop\n"
           "x-scheme-handler/https=test-browser.desktop\n";
  }

  bool exited_ = false;
  test_support::TempDir home_;
  std::unique_ptr<ScopedEnvironment> environment_;
  std::unique_ptr<test_support::XvfbDisplay> display_;
  std::unique_ptr<test_support::Subprocess> server_;
  std::unique_ptr<test_support::Subprocess> program_;
};

// Drags with the first button from `from` to `to`, as a hand does, keeping
// the pointer moving until the page has seen each step; empty when the page
// saw its drop.
std::string drag(Session& session, XClient& x, Point from, Point to) {
  const auto deadline = Clock::now() + 60s;
  const auto waited_too_long = [&] { return Clock::now() > deadline || !session.running(); };
  x.move_pointer(from.x, from.y);
  x.press_button();
  // The button is let go on every way out.
  struct Button {
    XClient& x;
    bool held = true;
    void release() {
      if (held) x.release_button();
      held = false;
    }
    ~Button() { release(); }
  } button{x};
  // WebKit starts a drag once the pointer moves a few pixels with the button held.
  for (int step = 0; !session.reports.count("dragstart"); ++step) {
    if (waited_too_long()) return "the page saw no dragstart";
    x.move_pointer(from.x + 4 + step % 8, from.y);
    session.read_for(50ms);
  }
  constexpr int steps = 20;
  for (int i = 1; i <= steps; ++i) {
    x.move_pointer(from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps);
    session.read_for(20ms);
  }
  // The window accepts a drop only after the page's dragover has been answered
  // to the drag's source; each further dragover follows such an answer.
  const auto overs = [&] {
    return session.reports.count("dragover") ? session.reports["dragover"].value("count", 0) : 0;
  };
  for (int step = 0; !session.reports.count("dragenter") || overs() < 3; ++step) {
    if (waited_too_long()) return "the drop target saw no dragenter and dragover";
    x.move_pointer(to.x + step % 2, to.y);
    session.read_for(50ms);
  }
  button.release();
  if (!session.until_report("drop")) return "the page saw no drop";
  return {};
}

struct AboutSeen {
  std::string failure;
  std::optional<XClient::Icon> icon;
  bool logo_is_the_icon = false;
};

// Opens About from the product's menu (the menu bar's first, at the window's
// top left corner) with a click and the keys a user would press.
AboutSeen open_about(Session& session, XClient& x, const XClient::Geometry& main_window) {
  AboutSeen seen;
  x.move_pointer(main_window.x + 30, main_window.y + 12);
  x.press_button();
  x.release_button();
  if (!session.until([&] { return x.shows_window_of_type("_NET_WM_WINDOW_TYPE_POPUP_MENU"); }, "the product menu")) {
    seen.failure = session.failure;
    return seen;
  }
  x.tap_key("Down");
  x.tap_key("Return");
  const std::string title = "About " + std::string(config::product_name);
  unsigned long about = 0;
  if (!session.until([&] { return (about = x.find_window(title)) != 0; }, "the window " + title)) {
    seen.failure = session.failure;
    return seen;
  }
  seen.icon = x.icon(about);
  auto area = x.geometry(about);
  const auto icon = context_icon_argb();
  // The dialog paints once it is mapped; look until its logo shows.
  const auto deadline = Clock::now() + 30s;
  while (area && session.running() && Clock::now() < deadline) {
    seen.logo_is_the_icon =
        Screen::capture("about.jpg").shows(icon, config::window_icon_size, config::window_icon_size, *area);
    if (seen.logo_is_the_icon) break;
    session.read_for(200ms);
  }
  // About holds the application's windows (it is modal) until it is closed.
  if (area) x.move_pointer(area->x + area->width / 2, area->y + area->height / 2);
  x.tap_key("Escape");
  if (!session.until([&] { return x.find_window(title) == 0; }, "About to close")) seen.failure = session.failure;
  return seen;
}

Json ok(Json value) { return {{"ok", true}, {"value", std::move(value)}}; }

// One run on the desktop page at scale 1 with the default theme, and what the
// test saw of it.
struct DesktopRun {
  std::string failure;
  std::map<std::string, Json> reports;
  std::vector<std::string> browser;
  std::vector<std::string> requests;
  int exit_status = -1;
  std::map<std::string, std::optional<XClient::Icon>> icons;  // by window title
  std::map<std::string, std::vector<std::string>> states;
  std::map<std::string, std::optional<bool>> takes_focus;
  std::map<std::string, std::optional<XClient::Geometry>> geometry;
  std::optional<std::array<std::uint8_t, 3>> options_page_color;
  std::string drag_failure;
  AboutSeen about;
};

const std::string main_title(config::product_name);

DesktopRun run_desktop() {
  DesktopRun run;
  Session session({1920, 1080}, "desktop.html", {});
  XClient x(session.display());
  if (!x.connected()) session.failure = "no connection to the test's X display";

  if (session.until_report("navigate"))
    if (session.until([&] { return !session.browser.empty(); }, "the default browser")) session.answer();

  if (session.until_report("created") && session.until_report("painted-options") &&
      session.until_report("painted-transparent")) {
    for (const std::string& title : {main_title, std::string("options"), std::string("transparent")}) {
      const auto window = x.find_window(title);
      if (!window) continue;
      run.icons[title] = x.icon(window);
      run.states[title] = x.states(window);
      run.takes_focus[title] = x.takes_focus(window);
      run.geometry[title] = x.geometry(window);
    }
    if (const auto& options = run.geometry["options"]) {
      auto screen = Screen::capture("created-windows.jpg");
      // Low in the window: the page, below any menu bar.
      if (!screen.empty())
        run.options_page_color = screen.rgb(options->x + options->width / 2, options->y + options->height - 30);
    }
    session.answer();
  }

  if (session.until_report("drag-ready")) {
    const Json& ready = session.reports["drag-ready"];
    run.drag_failure = drag(session, x, point_of(ready["from"]), point_of(ready["to"]));
    session.answer();
  }

  if (session.until_report("about-ready")) {
    if (const auto& main_window = run.geometry[main_title]) run.about = open_about(session, x, *main_window);
    session.answer();
  }

  session.finish();
  run.failure = session.failure;
  run.reports = session.reports;
  run.browser = session.browser;
  run.requests = session.requests;
  run.exit_status = session.exit_status;
  return run;
}

class WindowDesktop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { run_ = new DesktopRun(run_desktop()); }
  static void TearDownTestSuite() { delete run_; }
  static const Json& report(const std::string& name) {
    static const Json missing;
    auto it = run_->reports.find(name);
    return it == run_->reports.end() ? missing : it->second;
  }
  static DesktopRun* run_;
};
DesktopRun* WindowDesktop::run_ = nullptr;

TEST_F(WindowDesktop, ATopLevelPageOfAnUntrustedOriginIsStoppedBeforeItsRequestAndGoesToTheBrowser) {
  const std::string target = report("navigate").value("to", "");
  ASSERT_FALSE(target.empty()) << run_->failure;
  for (const auto& request : run_->requests)
    EXPECT_EQ(request.find("record=top"), std::string::npos) << "the foreign server received " << request;
  EXPECT_EQ(run_->browser, std::vector<std::string>{target});
  // The same origin in a frame is not a top-level document: it loads.
  EXPECT_EQ(report("frame"), Json({{"loaded", true}}));
  EXPECT_NE(std::find_if(run_->requests.begin(), run_->requests.end(),
                         [](const std::string& r) { return r.find("record=frame") != std::string::npos; }),
            run_->requests.end());
  EXPECT_TRUE(report("stayed").value("href", "").ends_with("/desktop.html")) << report("stayed");
}

TEST_F(WindowDesktop, EveryWindowAndAboutShowTheContextsIcon) {
  ASSERT_TRUE(run_->failure.empty()) << run_->failure;
  const auto icon = context_icon_argb();
  for (const std::string& title : {main_title, std::string("options"), std::string("transparent")}) {
    const auto& shown = run_->icons[title];
    ASSERT_TRUE(shown.has_value()) << title << " has no _NET_WM_ICON";
    EXPECT_EQ(shown->width, config::window_icon_size) << title;
    EXPECT_EQ(shown->height, config::window_icon_size) << title;
    EXPECT_EQ(shown->argb, icon) << title;
  }
  ASSERT_EQ(run_->about.failure, "");
  ASSERT_TRUE(run_->about.icon.has_value()) << "About has no _NET_WM_ICON";
  EXPECT_EQ(run_->about.icon->argb, icon);
  EXPECT_TRUE(run_->about.logo_is_the_icon) << "About shows no logo drawn from the icon (see artefacts/about.jpg)";
}

TEST_F(WindowDesktop, AWindowThePageCreatesHonoursDevtoolsTransparencyColourWorkspacesAndFocus) {
  ASSERT_TRUE(run_->failure.empty()) << run_->failure;
  EXPECT_EQ(report("created"), Json({{"options", ok(nullptr)}, {"transparent", ok(nullptr)}}));
  const Json& devtools = report("devtools");
  EXPECT_EQ(devtools["open"], ok(nullptr));
  EXPECT_EQ(devtools["close"], ok(nullptr));
  EXPECT_NE(devtools["unset"].value("error", "").find("developer tools are switched off"), std::string::npos)
      << devtools["unset"];

  const auto& states = run_->states;
  auto sticky = [&](const std::string& title) {
    const auto& list = states.at(title);
    return std::find(list.begin(), list.end(), "_NET_WM_STATE_STICKY") != list.end();
  };
  ASSERT_TRUE(states.count("options") && states.count(main_title));
  EXPECT_TRUE(sticky("options"));
  EXPECT_FALSE(sticky(main_title));
  EXPECT_EQ(run_->takes_focus["options"], false);
  EXPECT_EQ(run_->takes_focus[main_title], true);

  // A transparent window gets a visual with alpha; the others keep the screen's depth.
  ASSERT_TRUE(run_->geometry["transparent"].has_value());
  EXPECT_EQ(run_->geometry["transparent"]->depth, 32);
  ASSERT_TRUE(run_->geometry["options"].has_value());
  EXPECT_EQ(run_->geometry["options"]->depth, 24);
  // The page sets no background of its own, so the window's colour shows.
  EXPECT_EQ(run_->options_page_color, (std::array<std::uint8_t, 3>{255, 128, 0}));
}

TEST_F(WindowDesktop, ADragBetweenTwoElementsFiresThePagesOwnDragAndDrop) {
  ASSERT_TRUE(run_->failure.empty()) << run_->failure;
  EXPECT_EQ(run_->drag_failure, "");
  EXPECT_EQ(report("drop"), Json({{"data", "moved by the page"}, {"files", 0}}));
}

TEST_F(WindowDesktop, TheThemeIsTheOneThePageSees_Light) {
  EXPECT_EQ(report("theme"), Json({{"answer", ok("light")}, {"page", "light"}}));
}

TEST_F(WindowDesktop, ThePageClosesEveryWindowAndTheProgramExits0) {
  ASSERT_TRUE(run_->failure.empty()) << run_->failure;
  EXPECT_EQ(run_->exit_status, 0);
}

// A run at a scale of 2 under a dark theme: the pointer is put at physical
// points of the X screen, which the window module must answer as they are.
struct ScaledRun {
  std::string failure;
  std::map<std::string, Json> reports;
  int exit_status = -1;
};

constexpr Point scaled_points[] = {{2001, 1003}, {7, 1799}};

ScaledRun run_scaled() {
  ScaledRun run;
  Session session({3200, 1800}, "scaled.html?points=" + std::to_string(std::size(scaled_points)),
                  {{"GDK_SCALE", "2"}, {"GTK_THEME", "Adwaita:dark"}});
  XClient x(session.display());
  for (std::size_t i = 0; i < std::size(scaled_points) && session.running(); ++i) {
    const auto ready = [&] {
      auto it = session.reports.find("pointer-ready");
      return it != session.reports.end() && it->second.value("index", -1) == int(i);
    };
    if (!session.until(ready, "pointer-ready " + std::to_string(i))) break;
    x.warp_pointer(scaled_points[i].x, scaled_points[i].y);
    session.answer();
    session.until_report("pointer-" + std::to_string(i));
  }
  session.finish();
  run.failure = session.failure;
  run.reports = session.reports;
  run.exit_status = session.exit_status;
  return run;
}

class WindowScaledDark : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { run_ = new ScaledRun(run_scaled()); }
  static void TearDownTestSuite() { delete run_; }
  void SetUp() override { ASSERT_TRUE(run_->failure.empty()) << run_->failure; }
  static ScaledRun* run_;
};
ScaledRun* WindowScaledDark::run_ = nullptr;

TEST_F(WindowScaledDark, TheCursorPositionIsInPhysicalPixelsAsEveryOtherPosition) {
  for (std::size_t i = 0; i < std::size(scaled_points); ++i)
    EXPECT_EQ(run_->reports["pointer-" + std::to_string(i)], ok({{"x", scaled_points[i].x}, {"y", scaled_points[i].y}}))
        << "pointer at " << scaled_points[i].x << "," << scaled_points[i].y;
  EXPECT_EQ(run_->exit_status, 0);
}

TEST_F(WindowScaledDark, TheThemeIsTheOneThePageSees_Dark) {
  EXPECT_EQ(run_->reports["theme"], Json({{"answer", ok("dark")}, {"page", "dark"}}));
}

}  // namespace
