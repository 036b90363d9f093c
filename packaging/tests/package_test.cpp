// The Debian package as CPack built it for this tree (the package_build test):
// its control fields and contents, the launcher entry, icons and licence,
// Debian's package checker, and the unpacked program mapping its window.

#include <gtest/gtest.h>
#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "test_support/subprocess.hpp"
#include "test_support/xvfb_display.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Held as a std::string so the launcher entry and icon paths below can be joined with +.
const std::string identifier(config::identifier);

// status stays -1 until wait sets it. text joins every line with a trailing newline, so no output
// gives "" and a one-line field value v gives v + "\n".
struct Output {
  int status = -1;
  std::vector<std::string> lines;
  std::string text() const {
    std::string all;
    for (const auto& line : lines) all += line + "\n";
    return all;
  }
};

// Runs a program (a full path) to its end; standard error is folded into the output.
Output run(const std::vector<std::string>& argv) {
  // "sh" fills $0, so "$@" is exactly argv. exec lets the exit status be the program's own, and
  // 2>&1 folds standard error in. For example, run({"/usr/bin/dpkg", "--print-architecture"}) runs
  // sh -c 'exec "$@" 2>&1' sh /usr/bin/dpkg --print-architecture.
  std::vector<std::string> shell{"/bin/sh", "-c", "exec \"$@\" 2>&1", "sh"};
  shell.insert(shell.end(), argv.begin(), argv.end());
  test_support::Subprocess child(shell);
  // With standard input closed, a program that reads input sees end of file instead of waiting.
  child.close_stdin();
  Output out;
  while (auto line = child.read_line(300s)) out.lines.push_back(*line);
  // The exit status is collected only after the output has been read, so a child with a lot of
  // output can't block on a full pipe.
  out.status = child.wait();
  return out;
}

// An unreadable or missing file reads as an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// "Key=Value" lines of the [Desktop Entry] group.
std::map<std::string, std::string> desktop_entry(const fs::path& path) {
  // Only lines that hold '=' and don't start with '#' count, so the group header is skipped. The
  // split is at the first '=', so "Exec=a=b" maps Exec to "a=b", and a repeated key keeps its last
  // value.
  std::map<std::string, std::string> keys;
  std::istringstream text(read_file(path));
  std::string line;
  while (std::getline(text, line)) {
    auto equals = line.find('=');
    if (equals != std::string::npos && !line.starts_with('#')) keys[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return keys;
}

// PACKAGE_ROOT holds the package unpacked with `dpkg-deb -x` by package_build.
class Package : public ::testing::Test {
 protected:
  // A failed ASSERT here stops each test before its body runs, with the reason as the message.
  void SetUp() override {
    for (const char* tool : {"/usr/bin/dpkg-deb", "/usr/bin/dpkg-shlibdeps", "/usr/bin/lintian",
                             "/usr/bin/desktop-file-validate"})
      ASSERT_TRUE(fs::exists(tool)) << tool << " is missing: run scripts/install-deps.sh";
    ASSERT_TRUE(fs::exists(PACKAGE_FILE)) << PACKAGE_FILE << " was not built (the package_build test makes it)";
    ASSERT_TRUE(fs::exists(installed("usr/bin/quillora"))) << "the package is not unpacked in " << PACKAGE_ROOT;
  }

  // path must be relative: an absolute right side of / would replace PACKAGE_ROOT.
  static fs::path installed(const std::string& path) { return fs::path(PACKAGE_ROOT) / path; }
};

TEST_F(Package, ItsFileNameAndFieldsComeFromTheProgramsIdentity) {
  auto arch = run({"/usr/bin/dpkg", "--print-architecture"});
  ASSERT_EQ(arch.status, 0);
  // For example, a version_text of 1.2.3 on amd64 expects quillora_1.2.3_amd64.deb.
  EXPECT_EQ(fs::path(PACKAGE_FILE).filename(), "quillora_" + std::string(config::version_text) + "_" +
                                                   arch.lines.at(0) + ".deb");
  struct Field {
    const char* name;
    std::string value;
  } fields[] = {{"Package", "quillora"},
                {"Version", std::string(config::version_text)},
                {"Architecture", arch.lines.at(0)},
                {"Recommends", "xdg-utils"}};
  for (const auto& field : fields) {
    // dpkg-deb --field prints the field's value and a newline, which is why the expected text is
    // value + "\n".
    auto read = run({"/usr/bin/dpkg-deb", "--field", PACKAGE_FILE, field.name});
    EXPECT_EQ(read.text(), field.value + "\n") << field.name;
  }
}

TEST_F(Package, DependsIsWhatDpkgShlibdepsFindsForTheProgram) {
  // dpkg-shlibdeps reads debian/control of the folder it runs in.
  test_support::TempDir source;
  fs::create_directories(fs::path(source.path()) / "debian");
  std::ofstream(fs::path(source.path()) / "debian" / "control")
      << "Source: quillora\n\nPackage: quillora\nArchitecture: any\n";
  // The sh -c script gets source.path() as $0 and the program as $1. -O prints the substitution
  // variable to standard output, and discarding standard error keeps that to the single line
  // checked below.
  auto found = run({"/bin/sh", "-c", "cd \"$0\" && exec /usr/bin/dpkg-shlibdeps -O -e \"$1\" 2>/dev/null",
                    source.path(), installed("usr/bin/quillora").string()});
  ASSERT_EQ(found.status, 0) << found.text();
  ASSERT_EQ(found.lines.size(), 1u) << found.text();
  const std::string prefix = "shlibs:Depends=";
  ASSERT_TRUE(found.lines[0].starts_with(prefix)) << found.lines[0];

  auto depends = run({"/usr/bin/dpkg-deb", "--field", PACKAGE_FILE, "Depends"});
  // The package's Depends must be exactly what dpkg-shlibdeps computes. For example,
  // "shlibs:Depends=libc6 (>= 2.34)" expects "libc6 (>= 2.34)\n".
  EXPECT_EQ(depends.text(), found.lines[0].substr(prefix.size()) + "\n");
  // Requires the web engine library to be among the dependencies dpkg-shlibdeps found.
  EXPECT_NE(depends.text().find("libwebkit2gtk-4.1-0"), std::string::npos) << depends.text();
}

TEST_F(Package, HoldsTheProgramItsLauncherEntryIconsAndLicenceAndNothingElse) {
  auto listing = run({"/usr/bin/dpkg-deb", "--contents", PACKAGE_FILE});
  ASSERT_EQ(listing.status, 0) << listing.text();
  // "-rwxr-xr-x root/root 8938488 2026-12-17 02:48 ./usr/bin/quillora"
  std::map<std::string, std::string> files;  // path -> mode and owner
  for (const auto& line : listing.lines) {
    std::istringstream fields(line);
    std::string mode, owner, size, date, time, path;
    // Each listing line splits on whitespace into six fields, the sixth being the path.
    fields >> mode >> owner >> size >> date >> time >> path;
    // Directories must all be drwxr-xr-x root/root and are left out of the map, so only files are
    // compared below.
    if (mode.starts_with('d')) {
      EXPECT_EQ(mode + " " + owner, "drwxr-xr-x root/root") << path;
      continue;
    }
    files[path] = mode + " " + owner;
  }
  const std::string icon = "/apps/" + identifier + ".png";
  std::map<std::string, std::string> expected = {
      {"./usr/bin/quillora", "-rwxr-xr-x root/root"},
      {"./usr/share/applications/" + identifier + ".desktop", "-rw-r--r-- root/root"},
      {"./usr/share/icons/hicolor/32x32" + icon, "-rw-r--r-- root/root"},
      {"./usr/share/icons/hicolor/128x128" + icon, "-rw-r--r-- root/root"},
      {"./usr/share/icons/hicolor/256x256" + icon, "-rw-r--r-- root/root"},
      {"./usr/share/doc/quillora/copyright", "-rw-r--r-- root/root"},
      {"./usr/share/doc/quillora/changelog.gz", "-rw-r--r-- root/root"},
  };
  // The maps must match exactly, so any extra, missing or differently owned or permissioned file
  // fails.
  EXPECT_EQ(files, expected) << listing.text();
}

TEST_F(Package, TheLauncherEntryIsValidAndNamesTheProgramAndItsIcon) {
  const auto entry_path = installed("usr/share/applications/" + identifier + ".desktop");
  auto validate = run({"/usr/bin/desktop-file-validate", entry_path.string()});
  EXPECT_EQ(validate.status, 0) << validate.text();
  // Empty output means the validator printed no warning or hint either.
  EXPECT_EQ(validate.text(), "") << "desktop-file-validate has remarks";

  auto entry = desktop_entry(entry_path);
  EXPECT_EQ(entry["Type"], "Application");
  EXPECT_EQ(entry["Name"], config::product_name);
  EXPECT_EQ(entry["Terminal"], "false");
  // Exec is looked up as a bare name under usr/bin, so it must hold the program name with no
  // arguments or path.
  EXPECT_TRUE(fs::exists(installed("usr/bin/" + entry["Exec"]))) << "Exec=" << entry["Exec"];
  EXPECT_EQ(entry["Icon"], identifier);
  EXPECT_FALSE(entry["Categories"].empty());
  // The class GTK gives the window: the program's name, first letter upper-cased.
  EXPECT_EQ(entry["StartupWMClass"], "Quillora");
}

TEST_F(Package, EachIconHasTheSizeOfItsFolder_AndThe32PixelOneIsTheWindowIconsSource) {
  for (unsigned size : {32u, 128u, 256u}) {
    const auto dimension = std::to_string(size) + "x" + std::to_string(size);
    auto png = read_file(installed("usr/share/icons/hicolor/" + dimension + "/apps/" + identifier + ".png"));
    // 24 bytes cover the 8-byte signature, the IHDR length and type (8), and the width and height
    // (4 each).
    ASSERT_GE(png.size(), 24u) << dimension;
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n") << dimension;
    auto big_endian = [&](std::size_t at) {
      return (unsigned(std::uint8_t(png[at])) << 24) | (unsigned(std::uint8_t(png[at + 1])) << 16) |
             (unsigned(std::uint8_t(png[at + 2])) << 8) | unsigned(std::uint8_t(png[at + 3]));
    };
    // Width is at byte 16 and height at 20, big-endian. For example, bytes 00 00 00 20 give 32.
    EXPECT_EQ(big_endian(16), size) << dimension << " width";
    EXPECT_EQ(big_endian(20), size) << dimension << " height";
  }
  // The build generates the default window icon from this file.
  EXPECT_EQ(read_file(installed("usr/share/icons/hicolor/32x32/apps/" + identifier + ".png")),
            read_file(fs::path(ICON_DIR) / "32x32.png"));
}

TEST_F(Package, TheCopyrightFileIsTheLicenceText_AndTheChangelogNamesThisVersion) {
  EXPECT_EQ(read_file(installed("usr/share/doc/quillora/copyright")), read_file(LICENCE_FILE));
  // gzip -dc writes the decompressed text to standard output, so the first line read is the newest
  // changelog entry's header, such as "quillora (1.2.3) unstable; urgency=low".
  auto changelog = run({"/bin/gzip", "-dc", installed("usr/share/doc/quillora/changelog.gz").string()});
  ASSERT_EQ(changelog.status, 0) << changelog.text();
  EXPECT_TRUE(changelog.lines.at(0).starts_with("quillora (" + std::string(config::version_text) + ") "))
      << changelog.lines.at(0);
}

TEST_F(Package, LintianFindsNoErrorAndOnlyTheWarningsTheReadmeLists) {
  // Warnings left on purpose, each explained in the README.
  const std::set<std::string> known_warnings = {"no-manual-page"};
  // ">=warning" leaves out info and lower tags, so only E: and W: lines need sorting here.
  auto report = run({"/usr/bin/lintian", "--display-level", ">=warning", PACKAGE_FILE});
  std::vector<std::string> errors, unknown;
  for (const auto& line : report.lines) {
    if (line.starts_with("E: ")) errors.push_back(line);
    // "W: quillora: TAG [detail]"
    if (line.starts_with("W: ")) {
      std::istringstream fields(line.substr(3));
      std::string package, tag;
      // The first word after "W: " is the package name and the second is the tag compared with
      // known_warnings.
      fields >> package >> tag;
      if (!known_warnings.contains(tag)) unknown.push_back(line);
    }
  }
  EXPECT_TRUE(errors.empty()) << report.text();
  EXPECT_TRUE(unknown.empty()) << report.text();
  // Lintian's exit status must be 0 as well, on top of the line checks.
  EXPECT_EQ(report.status, 0) << report.text();
}

// The X properties of one top-level window.
struct WindowFacts {
  std::string name;        // _NET_WM_NAME
  std::string wm_class;    // "instance/class"
};

// The length 4096 counts 32-bit units, up to 16384 bytes. No reply, or a property of another type,
// gives an empty string. The reply is freed with free, as xcb replies are.
std::string property(xcb_connection_t* x, xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
  auto* reply = xcb_get_property_reply(x, xcb_get_property(x, 0, window, name, type, 0, 4096), nullptr);
  if (!reply) return {};
  std::string value(static_cast<const char*>(xcb_get_property_value(reply)),
                    static_cast<std::size_t>(xcb_get_property_value_length(reply)));
  free(reply);
  return value;
}

// only_if_exists is 0, so the atom is created if the server lacks it. No reply gives
// XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t* x, const std::string& name) {
  auto* reply =
      xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr);
  xcb_atom_t value = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  free(reply);
  return value;
}

// Waits until a top-level window titled `title` maps; nothing when the
// deadline passes first.
std::optional<WindowFacts> await_mapped_window(xcb_connection_t* x, const std::string& title,
                                               std::chrono::steady_clock::time_point deadline) {
  const xcb_atom_t net_wm_name = atom(x, "_NET_WM_NAME");
  const xcb_atom_t utf8 = atom(x, "UTF8_STRING");
  while (std::chrono::steady_clock::now() < deadline) {
    // xcb_poll_for_event never blocks: it drains what has arrived, and every event is freed before
    // the next.
    while (auto* event = xcb_poll_for_event(x)) {
      std::optional<WindowFacts> found;
      // The mask 0x7f drops the bit that marks events sent by SendEvent.
      if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
        auto window = reinterpret_cast<xcb_map_notify_event_t*>(event)->window;
        WindowFacts facts{property(x, window, net_wm_name, utf8), {}};
        auto wm_class = property(x, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
        // "instance\0class\0"
        auto split = wm_class.find('\0');
        if (split != std::string::npos)
          facts.wm_class = wm_class.substr(0, split) + "/" + wm_class.substr(split + 1, wm_class.size() - split - 2);
        if (facts.name == title) found = facts;
      }
      free(event);
      if (found) return found;
    }
    // A broken connection will deliver nothing more, so the wait ends at once.
    if (xcb_connection_has_error(x)) return std::nullopt;
    // poll sleeps until new events arrive or the time left runs out, clamped at 0, and the outer
    // loop then checks the deadline again.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd fd{xcb_get_file_descriptor(x), POLLIN, 0};
    ::poll(&fd, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
  }
  return std::nullopt;
}

TEST_F(Package, TheUnpackedProgramMapsItsWindowWithoutANetwork_AndItsClassIsTheLaunchersStartupClass) {
  test_support::TempDir home;
  // The home and XDG folders point into a temporary folder, so the program writes none of the real
  // user's files. NO_AT_BRIDGE=1 keeps GTK from connecting to the accessibility bus.
  setenv("HOME", home.path().c_str(), 1);
  setenv("XDG_CACHE_HOME", (home.path() + "/cache").c_str(), 1);
  setenv("XDG_DATA_HOME", (home.path() + "/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home.path() + "/config").c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  test_support::XvfbDisplay display({1920, 1080, 24, {}});
  ASSERT_FALSE(display.display().empty()) << "Xvfb did not start";

  xcb_connection_t* x = xcb_connect(display.display().c_str(), nullptr);
  ASSERT_EQ(xcb_connection_has_error(x), 0);
  std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> connection(x, xcb_disconnect);
  // SubstructureNotify on the root delivers a MapNotify for each top-level window. The flush puts
  // this selection in place before the program starts, so its map can't be missed.
  const xcb_window_t root_window = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
  const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(x, root_window, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(x);

  // A network namespace of its own leaves the program no network at all; the
  // display stays reachable through its socket file.
  const std::string program = installed("usr/bin/quillora").string();
  std::vector<std::string> argv{program};
  // Trying unshare --net with /bin/true first shows whether network namespaces are allowed here.
  // If they aren't, the program runs plainly.
  if (run({"/usr/bin/unshare", "--net", "/bin/true"}).status == 0) argv = {"/usr/bin/unshare", "--net", program};
  else std::cerr << "unshare --net is refused here: the program runs with the machine's network\n";
  test_support::Subprocess child(argv);

  auto window = await_mapped_window(x, std::string(config::product_name), std::chrono::steady_clock::now() + 60s);
  ASSERT_TRUE(window) << "no window titled " << config::product_name << " mapped within 60 s";
  auto entry = desktop_entry(installed("usr/share/applications/" + identifier + ".desktop"));
  // The window's class part must equal the launcher's StartupWMClass, with "quillora" as the
  // instance.
  EXPECT_EQ(window->wm_class, "quillora/" + entry["StartupWMClass"]);
}

}  // namespace
