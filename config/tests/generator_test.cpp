// The build-time generator refuses data that does not resolve, so a broken
// manifest or grant fails the build instead of reaching the program.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "test_support/subprocess.hpp"

namespace {

namespace fs = std::filesystem;

// Exit status and the combined standard output and error of one generator run.
struct Run {
  int status;
  std::string output;
};

const fs::path window_icon = fs::path(ICON_DIR) / "32x32.png";

// Runs the generator script under the configured Python interpreter with the data directory,
// output directory and icon. With sh -c the first word after the command text becomes $0, so $0 is
// the interpreter and $1 to $4 are the script and its three paths; exec replaces the shell, so the
// status seen is the generator's own.
Run generate(const fs::path& data, const fs::path& out, const fs::path& icon = window_icon) {
  // Standard error is folded into the captured output through the shell.
  test_support::Subprocess child({"/bin/sh", "-c", "exec \"$0\" \"$1\" \"$2\" \"$3\" \"$4\" 2>&1",
                                  PYTHON_EXECUTABLE, GENERATOR_SCRIPT, data.string(), out.string(), icon.string()});
  // Nothing is fed to the child, so its input is closed before its output is read.
  child.close_stdin();
  Run run{0, {}};
  while (auto line = child.read_line(std::chrono::seconds(30))) run.output += *line + "\n";
  // Lines are gathered until read_line yields none, and only then is the exit status collected.
  run.status = child.wait();
  return run;
}

// Replaces the first occurrence only. The assertion stops the case when the text is absent, so a
// case whose anchor no longer exists in the shipped data fails instead of running the generator on
// unchanged input.
void replace_in(const fs::path& file, const std::string& from, const std::string& to) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  std::string content = text.str();
  auto at = content.find(from);
  ASSERT_NE(at, std::string::npos) << from << " not in " << file;
  content.replace(at, from.size(), to);
  std::ofstream(file, std::ios::trunc) << content;
}

class Generator : public ::testing::Test {
 protected:
  void SetUp() override { fs::copy(CONFIG_DATA_DIR, data, fs::copy_options::recursive); }

  // dir is declared before data and out because members are initialised in declaration order and
  // both paths read dir.path().
  test_support::TempDir dir;
  fs::path data = fs::path(dir.path()) / "data";
  fs::path out = fs::path(dir.path()) / "out";
};

TEST_F(Generator, WritesTheTablesFromTheShippedData) {
  auto run = generate(data, out);
  EXPECT_EQ(run.status, 0) << run.output;
  for (const char* file : {"config/hosts.hpp", "permission_data.cpp", "window_icon.cpp"})
    EXPECT_TRUE(fs::exists(out / file)) << file;
}

TEST_F(Generator, RefusesDataThatDoesNotResolve) {
  struct Case {
    const char* file;
    const char* from;
    const char* to;
    const char* message;
  } cases[] = {
      {"grants/app-windows-capability.toml", "\"sse:default\"", "\"sse:allow-nope\"",
       "unknown permission sse:allow-nope"},
      {"grants/app-windows-capability.toml", "\"http:default\"", "\"htp:default\"", "unknown module in htp:default"},
      {"grants/app-windows-capability.toml", "\"os:default\"", "\"os\"", "permission without a module: os"},
      {"grants/speaker-capability.toml", "{ origin = \"dev_lan\" }", "{ origin = \"dev_moon\" }",
       "unknown origin dev_moon"},
      {"grants/app-windows-capability.toml", "\"api_second\", \"dev_lan\"", "\"api_third\"",
       "unknown scope origin api_third"},
      {"manifests/os.toml", "\"allow-version\",", "\"allow-versions\",",
       "default set of os names an unknown permission: allow-versions"},
      {"manifests/core.toml", "\"core:tray:default\",", "\"core:tray:default\", \"core:default\",",
       "default sets refer to each other"},
      {"manifests/sse.toml", "\"stop_sse\"]", "\"stop_sse\", \"start_sse\"]", "a command is listed twice"},
      {"manifests/shell.toml", "key = \"shell\"", "key = \"os\"", "module os declared twice"},
      {"hosts.toml", "dev_lan_host", "lan_host", "dev_lan_host"},
      {"grants/speaker-capability.toml", "windows = [", "windows = [[", "generate_config:"},
  };
  // Each case starts from a fresh copy of the shipped data, so exactly one edit is in effect; the
  // generator must exit with 1 and name the problem in its output.
  for (const auto& c : cases) {
    fs::remove_all(data);
    fs::copy(CONFIG_DATA_DIR, data, fs::copy_options::recursive);
    replace_in(data / c.file, c.from, c.to);
    auto run = generate(data, out);
    EXPECT_EQ(run.status, 1) << c.file << ": " << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.message << " in:\n" << run.output;
  }
}

TEST_F(Generator, RefusesAWindowIconThatIsNotA32By32RgbaPng) {
  const fs::path broken = fs::path(dir.path()) / "broken.png";
  // Copies the good icon, keeping at most keep bytes and, when at is nonzero, overwriting that
  // byte; SIZE_MAX keeps the whole file. Every call writes the same path.
  auto write_broken = [&](std::size_t keep, std::size_t at = 0, char byte = 0) {
    std::ifstream in(window_icon, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bytes.resize(std::min(keep, bytes.size()));
    if (at) bytes[at] = byte;
    std::ofstream(broken, std::ios::binary | std::ios::trunc) << bytes;
    return broken;
  };
  struct Case {
    fs::path icon;
    const char* message;
  } cases[] = {
      {fs::path(ICON_DIR) / "128x128.png", "128x128.png is 128x128 pixels, not 32x32"},
      {CONFIG_DATA_DIR "/hosts.toml", "not a PNG file"},
      // Byte 25 of the header is the colour type: 2 is RGB without alpha.
      {write_broken(SIZE_MAX, 25, 2), "expected 8-bit RGBA without interlacing"},
  };
  for (const auto& c : cases) {
    auto run = generate(data, out, c.icon);
    EXPECT_EQ(run.status, 1) << c.icon << ": " << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.message << " in:\n" << run.output;
  }
  // This call rewrites broken.png with only its first 200 bytes, so it must come after the loop
  // has used the recoloured file; only the error prefix is checked.
  auto cut = generate(data, out, write_broken(200));
  EXPECT_EQ(cut.status, 1) << cut.output;
  EXPECT_NE(cut.output.find("window icon:"), std::string::npos) << cut.output;
}

}  // namespace
