#pragma once
// The application's compiled-in configuration: product identity, the main
// window (a record of the shell's), build and bundle settings, and the package
// information.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/security.hpp"
#include "shell/window_config.hpp"
#include "shell/json.hpp"
#include "base/result.hpp"

namespace config {

inline constexpr std::string_view product_name = "Quillora-AI面试助手";
inline constexpr std::string_view version_text = "2.12.0";
inline constexpr std::string_view identifier = "com.quillora.macos.app";

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;
  std::string build;

  // "MAJOR.MINOR.PATCH[-PRE][+BUILD]", numbers without leading zeros.
  static base::Result<SemVer> parse(std::string_view text);
  friend bool operator==(const SemVer&, const SemVer&) = default;
};

struct BuildConfig {
  std::string dev_url;  // parsed and normalised
  std::string frontend_dist = "../dist";
  bool remove_unused_commands = false;
};

struct BundleConfig {
  std::vector<std::string> icons;
  std::string license_file;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::optional<std::string> main_binary_name;
  std::vector<shell::WindowConfig> windows;
  SecurityConfig security;
  bool tray_icon = false;
  bool macos_private_api = false;
  bool with_global_api = false;
  bool gtk_app_id = false;
  BuildConfig build;
  BundleConfig bundle;
  std::map<std::string, shell::Json> plugins;  // per plug-in settings; none
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// The main window record, its page URL parsed.
base::Result<shell::WindowConfig> main_window_config();
// The configuration record with the main window; the development URL parsed.
base::Result<AppConfig> app_config();
// The package information; the version text parsed.
base::Result<PackageInfo> package_info();

}  // namespace config
