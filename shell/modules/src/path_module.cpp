// "path": path text operations and the user's well-known folders.

#include <cstdlib>
#include <filesystem>

#include "core_state.hpp"
#include "module_args.hpp"
#include "path_text.hpp"
#include "regular_file.hpp"
#include "shell/command_args.hpp"
#include "shell/command_table.hpp"

namespace shell::modules {

namespace fs = std::filesystem;

namespace {

// Gives the variable's value only when it is an absolute path (starts with '/'); an unset, empty
// or relative value yields `fallback`. With HOME unset, home() gives "/".
std::string env_or(const char* name, const fs::path& fallback) {
  const char* value = std::getenv(name);
  return value && *value == '/' ? std::string(value) : fallback.string();
}

// Every folder below derives from this, so with HOME unset or relative they all land under "/",
// e.g. config_home() becomes "/.config".
fs::path home() { return env_or("HOME", "/"); }

// An absolute XDG_CONFIG_HOME wins; otherwise HOME=/h gives "/h/.config".
fs::path config_home() { return env_or("XDG_CONFIG_HOME", home() / ".config"); }

// A folder of the user's as the desktop keeps it: the entry XDG_<name>_DIR of
// user-dirs.dirs in the configuration folder, else `fallback` under home.
fs::path user_dir(const char* name, const char* fallback) {
  // The file is the user's own, but read it as any other path: no FIFO or device.
  constexpr std::uint64_t file_limit = 1 << 20;
  // The limit is 1 MiB (1048576 bytes). Any read failure (no such file, FIFO, too large) only
  // makes the lookup fall through to the default folder below.
  auto text = read_regular_file(config_home() / "user-dirs.dirs", file_limit);
  if (text)
    if (auto entry = user_dirs_entry(*text, name, home().string())) return *entry;
  // Reached when the file is unreadable or has no usable entry: HOME=/h with fallback "Music"
  // gives "/h/Music".
  return home() / fallback;
}

// Computes config, data and cache up front because several cases reuse them, picks a base folder
// by the number in `args.directory`, then appends the optional `path` and normalises. With
// HOME=/h, no XDG variables and identifier "app", case 13 with path "logs/../x" gives
// "/h/.config/app/x".
Answer resolve_directory(const Invocation& call, const DirectoryArgs& args) {
  const auto& id = core_state(call)->options.identifier;
  const fs::path config = config_home();
  const fs::path data = env_or("XDG_DATA_HOME", home() / ".local/share");
  const fs::path cache = env_or("XDG_CACHE_HOME", home() / ".cache");
  fs::path base;
  // The numbering of the page's BaseDirectory values.
  switch (args.directory) {
    // Pairs 4/5 and 14/15 share a folder each.
    case 1:
      base = user_dir("MUSIC", "Music");
      break;
    case 2:
      base = cache;
      break;
    case 3:
      base = config;
      break;
    case 4:
    case 5:
      base = data;
      break;
    case 6:
      base = user_dir("DOCUMENTS", "Documents");
      break;
    case 7:
      base = user_dir("DOWNLOAD", "Downloads");
      break;
    case 8:
      base = user_dir("PICTURES", "Pictures");
      break;
    case 9:
      base = user_dir("PUBLICSHARE", "Public");
      break;
    case 10:
      base = user_dir("VIDEOS", "Videos");
      break;
    case 11: {
      std::error_code ec;
      // On Linux, /proc/self/exe is a link to the running program, so its parent is the program's
      // folder; any error is reported instead of an empty base.
      base = fs::read_symlink("/proc/self/exe", ec).parent_path();
      if (ec) return base::fail("unknown path: the program's folder cannot be read: " + ec.message());
      break;
    }
    case 12:
      // TMPDIR must be absolute to count; otherwise "/tmp".
      base = env_or("TMPDIR", "/tmp");
      break;
    case 13:
      base = config / id;
      break;
    case 14:
    case 15:
      base = data / id;
      break;
    case 16:
      base = cache / id;
      break;
    case 17:
      base = data / id / "logs";
      break;
    case 18:
      base = user_dir("DESKTOP", "Desktop");
      break;
    case 19:
      base = env_or("XDG_BIN_HOME", home() / ".local/bin");
      break;
    case 20:
      base = data / "fonts";
      break;
    case 21:
      base = home();
      break;
    case 22: {
      // Unlike the other folders, this one has no fallback, so an unset or relative value is an
      // error.
      const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      if (!runtime || *runtime != '/') return base::fail("unknown path: XDG_RUNTIME_DIR is not set");
      base = runtime;
      break;
    }
    case 23:
      base = user_dir("TEMPLATES", "Templates");
      break;
    // Any number outside 1..23 fails and names the number.
    default:
      return base::fail("invalid args `directory` for command `resolve_directory`: unknown directory " +
                        std::to_string(args.directory));
  }
  auto path = base.string();
  // An absolute `path` replaces the base entirely, since joined_path returns it alone: path "/etc"
  // gives "/etc" for every directory.
  if (args.path && !args.path->empty()) path = joined_path(std::move(path), *args.path);
  // Normalising lets ".." climb out of the base: base "/h/.cache" with path "../x" gives "/h/x".
  return Json(normal_path(path));
}

// Starts from the process's current folder and joins each part; an absolute part restarts the
// result. With current folder "/w", ["a", "/b", "c/.."] gives "/b".
Answer resolve(const Invocation&, const PathsArgs& args) {
  std::error_code ec;
  auto result = fs::current_path(ec).string();
  if (ec) return base::fail("the current folder cannot be read: " + ec.message());
  for (const auto& p : args.paths) result = joined_path(std::move(result), p);
  return Json(normal_path(result));
}

Answer normalize(const Invocation&, const PathArgs& args) { return Json(normal_path(args.path)); }

// Like resolve but starting from an empty text, so the result stays relative unless a part is
// absolute; ["a", "b/../c"] gives "a/c", and no parts give ".".
Answer join(const Invocation&, const PathsArgs& args) {
  std::string result;
  for (const auto& p : args.paths) result = joined_path(std::move(result), p);
  return Json(normal_path(result));
}

// Fails for a path with no folder part, such as "a" or "".
Answer dirname(const Invocation&, const PathArgs& args) {
  auto parent = parent_path(args.path);
  if (!parent) return base::fail("Couldn't get the parent directory of `" + args.path + "`");
  return Json(*parent);
}

// extension() keeps the dot, so a size under 2 means no extension or a lone "." ("file.");
// "a.tar.gz" gives "gz". A leading-dot name like ".profile" has no extension here.
Answer extname(const Invocation&, const PathArgs& args) {
  auto extension = fs::path(args.path).extension().string();
  if (extension.size() < 2) return base::fail("Couldn't get the extension of `" + args.path + "`");
  return Json(extension.substr(1));
}

// With a trailing slash the filename is empty, so the last folder's name is used: "a/b/" gives
// "b". `ext` is cut only when the name is longer than it, so "x.js" with ".js" gives "x" but ".js"
// stays ".js".
Answer basename(const Invocation&, const BasenameArgs& args) {
  const auto& ext = args.ext;
  auto name = fs::path(args.path).filename().string();
  if (name.empty()) name = fs::path(args.path).parent_path().filename().string();
  if (name.empty()) return base::fail("Couldn't get the basename of `" + args.path + "`");
  if (ext && name.size() > ext->size() && name.ends_with(*ext)) name.resize(name.size() - ext->size());
  return Json(name);
}

Answer is_absolute(const Invocation&, const PathArgs& args) { return Json(fs::path(args.path).is_absolute()); }

// Routes each command name to its handler; every handler here takes arguments, so each is wrapped
// in with_args.
const CommandTable table{{"basename", &with_args<&basename>}, {"dirname", &with_args<&dirname>},
                         {"extname", &with_args<&extname>},   {"is_absolute", &with_args<&is_absolute>},
                         {"join", &with_args<&join>},         {"normalize", &with_args<&normalize>},
                         {"resolve", &with_args<&resolve>},   {"resolve_directory", &with_args<&resolve_directory>}};

}  // namespace

// Registers the table under the name "path"; each invocation is handed to the table's dispatch.
Plugin path_module() {
  return {"path", [](Invocation call) { return table.dispatch(std::move(call)); }, nullptr};
}

}  // namespace shell::modules
