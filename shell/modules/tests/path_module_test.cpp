// "path": answers are normalised paths, and the user's folders are found as
// the desktop keeps them (user-dirs.dirs, then the defaults under home).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "module_calls.hpp"

namespace {

using shell::Json;

// Each test gets its own app, built by module_test::modules_app with this product name, version
// and identifier.
class PathModule : public ::testing::Test {
 protected:
  // Sends "plugin:path|COMMAND". A missing answer becomes the failure "no answer", so tests can
  // check it like any refused call.
  shell::Answer call(const std::string& command, Json args) {
    auto answer = module_test::call(*app, "plugin:path|" + command, std::move(args));
    return answer ? std::move(*answer) : base::fail(std::string("no answer"));
  }

  std::unique_ptr<shell::App> app = module_test::modules_app(
      {.product_name = "Product", .version = "1.0.0", .identifier = "com.example.app"});
};

// One command with its arguments and the exact Json answer it must give.
struct Case {
  std::string command;
  Json args;
  Json expected;
};

TEST_F(PathModule, AnswersNormalisedPaths) {
  // Read once so the resolve cases for relative paths, and for no paths at all, can be built from
  // it.
  const std::string cwd = std::filesystem::current_path().string();
  // The cases cover dropped empty and "." segments, ".." folding into the segment before it, a
  // later absolute segment starting the join over ("a", "/b" gives "/b"), an empty list giving
  // ".", and two leading slashes kept while three collapse to one.
  const std::vector<Case> cases = {
      {"join", {{"paths", {"a/b", ".."}}}, "a"},
      {"join", {{"paths", {"a//b/", "c/"}}}, "a/b/c"},
      {"join", {{"paths", {"a", "", ""}}}, "a"},
      {"join", {{"paths", {"a", ".."}}}, "."},
      {"join", {{"paths", {"..", "a/./b"}}}, "../a/b"},
      {"join", {{"paths", {"a", "/b/"}}}, "/b"},
      {"join", {{"paths", Json::array()}}, "."},
      {"normalize", {{"path", "a//b/"}}, "a/b"},
      {"normalize", {{"path", "/x/y/.."}}, "/x"},
      {"normalize", {{"path", "/.."}}, "/"},
      {"normalize", {{"path", "../../a/./b/"}}, "../../a/b"},
      {"normalize", {{"path", "a/../.."}}, ".."},
      {"normalize", {{"path", "///a//b"}}, "/a/b"},
      {"normalize", {{"path", "//a//b"}}, "//a/b"},
      {"normalize", {{"path", "./"}}, "."},
      {"resolve", {{"paths", {"/x/y", ".."}}}, "/x"},
      {"resolve", {{"paths", {"/x/", "y//z/"}}}, "/x/y/z"},
      {"resolve", {{"paths", {"a//b/", ".."}}}, cwd + "/a"},
      {"resolve", {{"paths", Json::array()}}, cwd},
      {"dirname", {{"path", "/a/b/"}}, "/a"},
      {"dirname", {{"path", "a//b"}}, "a"},
      {"dirname", {{"path", "a/./b"}}, "a"},
      {"dirname", {{"path", "/a/b/.."}}, "/a/b"},
      {"dirname", {{"path", "/a"}}, "/"},
      {"dirname", {{"path", "/"}}, "/"},
  };
  // Each message names the command and its arguments so a failing case can be found within the
  // loop.
  for (const auto& c : cases) {
    auto answer = call(c.command, c.args);
    ASSERT_TRUE(answer) << c.command << " " << c.args << ": " << answer.error();
    EXPECT_EQ(*answer, c.expected) << c.command << " " << c.args;
  }
  // "a/" has no parent, so dirname must fail, with the path quoted in backticks in the error.
  auto no_parent = call("dirname", {{"path", "a/"}});
  ASSERT_FALSE(no_parent);
  EXPECT_EQ(no_parent.error(), "Couldn't get the parent directory of `a/`");
}

// Sets environment variables for one test and puts the old values back.
class ScopedEnvironment {
 public:
  // Saves the earlier value, or nullopt when the variable was unset, before applying the new one.
  // Setting one name twice saves it twice, and the reverse restore ends on the first saved value.
  void set(const char* name, const std::optional<std::string>& value) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    apply(name, value);
  }
  ~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) apply(it->first.c_str(), it->second);
  }

 private:
  // nullopt unsets the variable; a value overwrites any existing one.
  static void apply(const char* name, const std::optional<std::string>& value) {
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Gives each test a fresh home in the temp folder, with .config created, HOME pointing there and
// XDG_CONFIG_HOME unset, so user-dirs.dirs is looked for under home/.config unless a test sets
// that variable.
class UserFolders : public PathModule {
 protected:
  UserFolders() {
    // The process id in the name keeps test processes running at the same time apart.
    home = std::filesystem::temp_directory_path() / ("quillora-home-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home + "/.config");
    environment.set("HOME", home);
    environment.set("XDG_CONFIG_HOME", std::nullopt);
    // The desktop does not read these; an older build did.
    environment.set("XDG_MUSIC_DIR", "/from/the/environment");
  }
  // The environment member is restored after this body has removed the folder.
  ~UserFolders() override { std::filesystem::remove_all(home); }

  // An empty sub leaves out the "path" key. A failed call records a non-fatal failure and returns
  // null Json, so the comparison fails and the rest of the loop still runs.
  Json folder(int directory, const std::string& sub = "") {
    Json args = {{"directory", directory}};
    if (!sub.empty()) args["path"] = sub;
    auto answer = call("resolve_directory", args);
    EXPECT_TRUE(answer) << answer.error();
    return answer ? *answer : Json();
  }

  std::string home;
  ScopedEnvironment environment;
};

// The numbers are the page's BaseDirectory values.
enum Folder { music = 1, documents = 6, downloads = 7, pictures = 8, public_share = 9, videos = 10, desktop = 18,
              home_folder = 21, templates = 23 };

TEST_F(UserFolders, ComeFromUserDirsThenTheDefaults) {
  // The temporary stream is flushed and closed at the end of the statement, before any folder is
  // asked for.
  std::ofstream(home + "/.config/user-dirs.dirs")
      << "# written by xdg-user-dirs-update\n"
         "XDG_MUSIC_DIR=\"$HOME/Tunes\"\n"
         "XDG_PICTURES_DIR=\"/srv/pictures/\"\n"
         "XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"\n"
         "XDG_DOWNLOAD_DIR=\"relative/dl\"\n"
         "XDG_VIDEOS_DIR=\"$HOMEVideos\"\n"
         "XDG_PUBLICSHARE_DIR=$HOME/Unquoted\n"
         "XDG_DESKTOP_DIR=\"$HOME/\"\n"
         "  XDG_TEMPLATES_DIR = \"$HOME/Old\"\n"
         "XDG_TEMPLATES_DIR=\"$HOME/Templates/Mine\"\n";
  const std::pair<int, std::string> cases[] = {
      {music, home + "/Tunes"},
      {pictures, "/srv/pictures"},
      {documents, home + "/My \"Docs\""},
      {downloads, home + "/Downloads"},   // not absolute, not under $HOME/
      {videos, home + "/Videos"},         // "$HOMEVideos" is no $HOME/ prefix
      {public_share, home + "/Public"},   // unquoted
      {desktop, home},                    // "$HOME/" stands for home itself
      {templates, home + "/Templates/Mine"},  // the last entry counts
  };
  for (const auto& [directory, expected] : cases) EXPECT_EQ(folder(directory), Json(expected)) << directory;
  // The sub path is normalised and joined to the folder: "a//b/../c/" becomes "a/c" under Tunes.
  EXPECT_EQ(folder(music, "a//b/../c/"), Json(home + "/Tunes/a/c"));
}

TEST_F(UserFolders, FollowXdgConfigHomeAndTakeDefaultsWithoutAFile) {
  // With no user-dirs.dirs at all, each of these folders comes out under home.
  for (int directory : {music, documents, downloads, desktop})
    EXPECT_TRUE(folder(directory).get<std::string>().starts_with(home + "/")) << directory;
  EXPECT_EQ(folder(music), Json(home + "/Music"));
  EXPECT_EQ(folder(home_folder), Json(home));

  std::filesystem::create_directories(home + "/elsewhere");
  std::ofstream(home + "/elsewhere/user-dirs.dirs") << "XDG_MUSIC_DIR=\"$HOME/Elsewhere\"\n";
  // From the next call on, the file under home/.config is no longer read.
  environment.set("XDG_CONFIG_HOME", home + "/elsewhere");
  EXPECT_EQ(folder(music), Json(home + "/Elsewhere"));

  // A FIFO in the file's place is not waited on.
  std::filesystem::remove(home + "/elsewhere/user-dirs.dirs");
  // The answer falls back to the default, as if there were no file.
  ASSERT_EQ(::mkfifo((home + "/elsewhere/user-dirs.dirs").c_str(), 0600), 0);
  EXPECT_EQ(folder(music), Json(home + "/Music"));
}

}  // namespace
