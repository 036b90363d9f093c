// The argument readers of the shell's own modules (app, event, window,
// webview, path, image, resources, menu), called as a page calls them: a few
// calls in turn from one page document, in an application built afresh for
// each input over doubles of the window, menu and image layers. Properties:
// - every call is answered exactly once, also after the page and the
//   application have gone;
// - a failure text is non-empty, well-formed UTF-8 and no longer than a fixed
//   allowance plus twice the arguments' text (texts quote the value they
//   refuse, in full);
// - arguments that are not an object read as no arguments: the call is
//   answered as the same call with {} in a fresh application is (refused
//   with the same text, or answered);
// - what the path commands answer for a path is in normal form: asking
//   "normalize" about it answers it unchanged, and it has no empty, "." or
//   inner ".." parts;
// - every message a page channel receives is one JSON text.
// Nothing reaches the user's files: HOME and the XDG folders point into a
// temporary folder, and "image|from_path" is given only files made there.
//
// Input: up to eight calls, each a byte choosing the command followed by the
// arguments' JSON text up to a newline. A text that is no JSON value is
// passed as a JSON string when it is well-formed UTF-8, else skipped.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "fuzz_input.hpp"
#include "shell/app.hpp"
#include "shell/json.hpp"
#include "shell/modules/modules.hpp"
#include "utf8.hpp"

namespace {

namespace fs = std::filesystem;
using shell::Json;
using namespace shell::modules;

constexpr std::array commands = {
    "plugin:app|version",
    "plugin:app|name",
    "plugin:app|identifier",
    "plugin:app|shell_version",
    "plugin:app|bundle_type",
    "plugin:app|set_dock_visibility",
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:window|available_monitors",
    "plugin:window|close",
    "plugin:window|current_monitor",
    "plugin:window|cursor_position",
    "plugin:window|get_all_windows",
    "plugin:window|hide",
    "plugin:window|inner_position",
    "plugin:window|inner_size",
    "plugin:window|internal_toggle_maximize",
    "plugin:window|is_always_on_top",
    "plugin:window|is_maximized",
    "plugin:window|is_visible",
    "plugin:window|monitor_from_point",
    "plugin:window|outer_size",
    "plugin:window|primary_monitor",
    "plugin:window|scale_factor",
    "plugin:window|set_content_protected",
    "plugin:window|set_skip_taskbar",
    "plugin:window|show",
    "plugin:window|theme",
    "plugin:window|title",
    "plugin:webview|create_webview_window",
    "plugin:webview|get_all_webviews",
    "plugin:webview|internal_toggle_devtools",
    "plugin:webview|set_webview_zoom",
    "plugin:webview|webview_close",
    "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    "plugin:path|basename",
    "plugin:path|dirname",
    "plugin:path|extname",
    "plugin:path|is_absolute",
    "plugin:path|join",
    "plugin:path|normalize",
    "plugin:path|resolve",
    "plugin:path|resolve_directory",
    "plugin:image|from_bytes",
    "plugin:image|from_path",
    "plugin:image|new",
    "plugin:image|rgba",
    "plugin:image|size",
    "plugin:resources|close",
    "plugin:menu|append",
    "plugin:menu|create_default",
    "plugin:menu|get",
    "plugin:menu|insert",
    "plugin:menu|is_checked",
    "plugin:menu|is_enabled",
    "plugin:menu|items",
    "plugin:menu|new",
    "plugin:menu|popup",
    "plugin:menu|prepend",
    "plugin:menu|remove",
    "plugin:menu|remove_at",
    "plugin:menu|set_accelerator",
    "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_help_menu_for_nsapp",
    "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp",
    "plugin:menu|set_checked",
    "plugin:menu|set_enabled",
    "plugin:menu|set_icon",
    "plugin:menu|set_text",
    "plugin:menu|text",
};

// The path commands whose answer for a path is a path in normal form.
bool answers_normal_path(std::string_view name) {
  return name == "plugin:path|normalize" || name == "plugin:path|join" || name == "plugin:path|resolve" ||
         name == "plugin:path|resolve_directory" || name == "plugin:path|dirname";
}

// Windows "main" and "second", each with a web view of its label.
class Windows final : public WindowHost {
 public:
  std::vector<std::string> window_labels() const override { return {"main", "second"}; }
  std::vector<WebviewLabels> webviews() const override { return {{"main", "main"}, {"second", "second"}}; }
  base::Result<Json> window_query(std::string_view label, WindowQuery) override {
    if (auto known = known_label(label); !known) return base::fail(std::move(known).error());
    return Json{{"label", label}};
  }
  base::Status window_action(std::string_view label, WindowAction) override { return known_label(label); }
  base::Status set_window_flag(std::string_view label, WindowFlag flag, bool value) override {
    if (flag == WindowFlag::content_protected && value) return base::fail("no content protection here");
    return known_label(label);
  }
  Json available_monitors() override { return Json::array(); }
  Json primary_monitor() override { return nullptr; }
  Json monitor_from_point(double x, double y) override { return {x, y}; }
  base::Result<Json> cursor_position() override { return Json{{"x", 0}, {"y", 0}}; }
  base::Status create_webview_window(const shell::WindowConfig&) override { return {}; }
  base::Result<Json> webview_query(std::string_view label, WebviewQuery) override {
    if (auto known = known_label(label); !known) return base::fail(std::move(known).error());
    return Json{{"label", label}};
  }
  base::Status webview_action(std::string_view label, WebviewAction) override { return known_label(label); }
  base::Status set_webview_zoom(std::string_view label, double) override { return known_label(label); }

 private:
  static base::Status known_label(std::string_view label) {
    if (label == "main" || label == "second") return {};
    return base::fail("window not found: " + std::string(label));
  }
};

// Shows nothing; knows windows "main" and "second".
class Menus final : public MenuHost {
 public:
  base::Result<std::shared_ptr<MenuNode>> set_window_menu(std::string_view label,
                                                          std::shared_ptr<MenuNode> menu) override {
    if (label != "main" && label != "second") return base::fail("window not found: " + std::string(label));
    return std::exchange(window_menus_[std::string(label)], std::move(menu));
  }
  std::shared_ptr<MenuNode> set_app_menu(std::shared_ptr<MenuNode> menu) override {
    return std::exchange(app_menu_, std::move(menu));
  }
  void popup(std::string_view label, std::shared_ptr<MenuNode>, std::optional<MenuPosition>,
             std::shared_ptr<shell::ChannelHost>, PopupDone opened) override {
    if (label != "main" && label != "second") return opened(base::fail("window not found: " + std::string(label)));
    opened({});
  }
  void node_changed(const MenuNode&) override {}
  void items_inserted(const MenuNode&, std::size_t, std::size_t) override {}
  void item_removed(const MenuNode&, const MenuNode&) override {}

 private:
  std::map<std::string, std::shared_ptr<MenuNode>> window_menus_;
  std::shared_ptr<MenuNode> app_menu_;
};

// Bytes that begin with "IMG" are a 1 by 1 image; any others are refused.
class Decoder final : public ImageDecoder {
 public:
  base::Result<DecodedImage> decode(std::string_view bytes, const shell::modules::DecodeWatch&) const override {
    if (!bytes.starts_with("IMG")) return base::fail("not an image");
    return DecodedImage{{1, 2, 3, 4}, 1, 1};
  }
};

// One page document: every message must be one JSON text; closing it
// releases what the modules hold for it.
class Page final : public shell::ChannelHost {
 public:
  base::Status deliver(std::uint32_t id, std::string text) override {
    FUZZ_CHECK(Json::accept(text), "channel " + std::to_string(id) + " got " + fuzz::printable(text));
    return {};
  }
  void on_close(std::function<void()> release) override {
    std::lock_guard lock(mutex_);
    releases_.push_back(std::move(release));
  }
  void close() {
    std::vector<std::function<void()>> releases;
    {
      std::lock_guard lock(mutex_);
      releases.swap(releases_);
    }
    for (auto& release : releases) release();
  }

 private:
  std::mutex mutex_;
  std::vector<std::function<void()>> releases_;
};

// The answers to one call, counted as they come.
struct Answers {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<shell::Answer> given;

  std::size_t count() {
    std::lock_guard lock(mutex);
    return given.size();
  }
};

// A temporary folder standing in for the user's home, with the files
// "image|from_path" may be given.
struct Home {
  fs::path root;
  std::vector<std::string> image_paths;

  Home() {
    std::string pattern = (fs::temp_directory_path() / "modules-args-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    root = pattern;
    fs::create_directories(root / ".config");
    std::ofstream(root / ".config/user-dirs.dirs")
        << "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\nXDG_MUSIC_DIR=\"/srv/music/\"\nXDG_DESKTOP_DIR=\"$HOME\"\n";
    std::ofstream(root / "image.png") << "IMG";
    std::ofstream(root / "text.txt") << "not an image";
    ::mkfifo((root / "fifo").c_str(), 0600);
    image_paths = {(root / "image.png").string(), (root / "text.txt").string(), (root / "fifo").string(),
                   root.string(), (root / "missing").string()};
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_BIN_HOME"})
      ::unsetenv(name);
    ::setenv("HOME", root.c_str(), 1);
    ::setenv("TMPDIR", root.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
  }
  ~Home() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

Home& home() {
  static Home home;
  return home;
}

class Session {
 public:
  Session() {
    shell::Builder builder;
    builder.core_modules(core_modules({"Product", "2.12.0", "com.example.app", std::make_shared<Windows>(),
                                       std::make_shared<Decoder>(), std::make_shared<Menus>(), std::nullopt}));
    auto built = std::move(builder).build(std::make_shared<shell::AllowAll>(), 1);
    if (!built) std::abort();
    app_ = std::move(*built);
  }

  // Calls and waits for the first answer; the answers stay counted in `answers`.
  shell::Answer call(const std::string& name, Json args, const std::shared_ptr<Answers>& answers) {
    const std::string shown = name + " " + fuzz::printable(shell::dump_compact(args));
    app_->invoke(name, std::move(args), {"main", "main", "quillora://localhost/"}, page_,
                 [answers](shell::Answer answer) {
                   std::lock_guard lock(answers->mutex);
                   answers->given.push_back(std::move(answer));
                   answers->arrived.notify_all();
                 });
    std::unique_lock lock(answers->mutex);
    const bool answered = answers->arrived.wait_for(lock, std::chrono::seconds(5), [&] { return !answers->given.empty(); });
    FUZZ_CHECK(answered, "no answer to " + shown);
    FUZZ_CHECK(answers->given.size() == 1, "answered twice: " + shown);
    return answers->given.front();
  }

  // The page goes, then the application.
  void end() {
    page_->close();
    app_.reset();
  }
  ~Session() { end(); }

 private:
  std::shared_ptr<Page> page_ = std::make_shared<Page>();
  std::unique_ptr<shell::App> app_;
};

shell::Answer call_once(const std::string& name, Json args) {
  Session session;
  return session.call(name, std::move(args), std::make_shared<Answers>());
}

// How each command answers {} in a fresh application.
const std::vector<shell::Answer>& empty_answers() {
  static const auto answers = [] {
    std::vector<shell::Answer> all;
    for (const char* name : commands) all.push_back(call_once(name, Json::object()));
    return all;
  }();
  return answers;
}

bool is_normal_path(std::string_view path) {
  if (path.empty()) return false;
  if (path == "." || path == "/" || path == "//") return true;
  std::string_view rest = path;
  const bool absolute = rest.starts_with('/');
  if (rest.starts_with("//") && !rest.starts_with("///")) rest.remove_prefix(2);
  else if (absolute) rest.remove_prefix(1);
  bool leading_dots = !absolute;  // ".." parts may only lead a relative path
  for (std::size_t start = 0; start <= rest.size();) {
    auto end = std::min(rest.find('/', start), rest.size());
    auto part = rest.substr(start, end - start);
    if (part.empty() || part == ".") return false;
    if (part == "..") {
      if (!leading_dots) return false;
    } else {
      leading_dots = false;
    }
    start = end + 1;
  }
  return true;
}

// Rewrites the "path" that "image|from_path" is given to one of the files
// made for it, chosen by the path given.
void keep_inside_home(Json& args) {
  if (!args.is_object()) return;
  auto path = args.find("path");
  if (path == args.end() || !path->is_string()) return;
  const auto& paths = home().image_paths;
  *path = paths[std::hash<std::string>{}(path->get<std::string>()) % paths.size()];
}

constexpr std::size_t max_calls = 8;
constexpr std::size_t error_allowance = 512;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)home();
  const auto& baseline = empty_answers();
  fuzz::Input input(data, size);

  std::vector<std::shared_ptr<Answers>> all_answers;
  std::vector<std::string> shown_calls;
  {
    Session session;
    for (std::size_t n = 0; n < max_calls; ++n) {
      const std::size_t which = input.byte() % commands.size();
      const std::string name = commands[which];
      const auto text = input.text_until('\n');
      auto parsed = shell::parse_page_json(text);
      Json args;
      if (parsed) args = std::move(*parsed);
      else if (fuzz::is_well_formed_utf8(text)) args = std::string(text);
      else continue;
      if (name == "plugin:image|from_path") keep_inside_home(args);

      const std::string shown = name + " " + fuzz::printable(text);
      auto answers = std::make_shared<Answers>();
      all_answers.push_back(answers);
      shown_calls.push_back(shown);
      const bool object = args.is_object();
      const auto answer = session.call(name, args, answers);

      if (!answer) {
        const auto& error = answer.error();
        FUZZ_CHECK(!error.empty(), "empty failure text: " + shown);
        FUZZ_CHECK(fuzz::is_well_formed_utf8(error), shown + " -> " + fuzz::printable(error));
        FUZZ_CHECK(error.size() <= error_allowance + 2 * text.size(), shown + " -> " + fuzz::printable(error));
      }
      if (!object) {
        const auto& expected = baseline[which];
        FUZZ_CHECK(static_cast<bool>(answer) == static_cast<bool>(expected),
                   shown + " -> " + (answer ? std::string("answered") : answer.error()));
        if (!answer) FUZZ_CHECK(answer.error() == expected.error(), shown + " -> " + answer.error());
      }
      if (answer && answers_normal_path(name)) {
        FUZZ_CHECK(answer->is_string(), shown + " -> " + shell::dump_compact(*answer));
        const auto path = answer->get<std::string>();
        FUZZ_CHECK(is_normal_path(path), shown + " -> " + fuzz::printable(path));
        const auto again = session.call("plugin:path|normalize", Json{{"path", path}}, std::make_shared<Answers>());
        FUZZ_CHECK(again && *again == *answer, shown + " -> " + fuzz::printable(path));
      }
      if (answer && name == "plugin:path|is_absolute" && object && args.contains("path") && args["path"].is_string())
        FUZZ_CHECK(*answer == Json(args["path"].get<std::string>().starts_with('/')), shown);
    }
    session.end();
  }
  for (std::size_t i = 0; i < all_answers.size(); ++i)
    FUZZ_CHECK(all_answers[i]->count() == 1, "answered again after the page went: " + shown_calls[i]);
  return 0;
}
