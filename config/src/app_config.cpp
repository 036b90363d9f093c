/*
 * Builds the compiled-in configuration records from the header's constants: the main window with
 * its page URL normalised by parse_url, the application record that embeds that window and the
 * normalised development URL, and the package record with the version parsed as a semantic
 * version. Each builder returns a failure instead of a record when a URL or the version does not
 * parse.
 */
#include "config/app_config.hpp"

#include <charconv>

#include "config/hosts.hpp"
#include "config/pattern.hpp"

namespace config {

namespace {

// A dot-free identifier of a pre-release or build part: [0-9A-Za-z-]+.
bool valid_identifiers(std::string_view part, bool numeric_without_leading_zero) {
  if (part.empty()) return false;
  std::size_t start = 0;
  while (start <= part.size()) {
    auto end = part.find('.', start);
    if (end == std::string_view::npos) end = part.size();
    auto id = part.substr(start, end - start);
    if (id.empty()) return false;
    bool numeric = true;
    for (char c : id) {
      bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!alnum) return false;
      numeric = numeric && c >= '0' && c <= '9';
    }
    if (numeric_without_leading_zero && numeric && id.size() > 1 && id[0] == '0') return false;
    start = end + 1;
  }
  return true;
}

bool read_number(std::string_view text, std::uint64_t& out) {
  // Leading zeros are refused before parsing; from_chars must then consume the whole text without
  // overflow, so "1x" fails.
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc{} && end == text.data() + text.size();
}

}  // namespace

base::Result<SemVer> SemVer::parse(std::string_view text) {
  auto bad = [&] { return base::fail("invalid semantic version `" + std::string(text) + "`"); };
  SemVer version;
  std::string_view core = text;
  // The build part is cut at the first '+' before the pre-release is sought, so a '-' inside build
  // metadata never starts a pre-release; only the pre-release keeps the leading-zero rule.
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    version.build = core.substr(plus + 1);
    if (!valid_identifiers(version.build, false)) return bad();
    core = core.substr(0, plus);
  }
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    version.pre_release = core.substr(dash + 1);
    if (!valid_identifiers(version.pre_release, true)) return bad();
    core = core.substr(0, dash);
  }
  auto first = core.find('.');
  auto second = first == std::string_view::npos ? first : core.find('.', first + 1);
  if (second == std::string_view::npos) return bad();
  if (!read_number(core.substr(0, first), version.major) ||
      !read_number(core.substr(first + 1, second - first - 1), version.minor) ||
      !read_number(core.substr(second + 1), version.patch))
    return bad();
  return version;
}

base::Result<shell::WindowConfig> main_window_config() {
  shell::WindowConfig window;
  window.label = "main";
  auto url = parse_url(std::string(hosts::web_main_origin) + "/DEV2");
  if (!url) return base::fail(std::move(url).error());
  window.url = {shell::WindowUrl::Kind::external, std::move(*url)};
  window.title = product_name;
  window.width = 1440.0;
  window.height = 750.0;
  // The page's own web content still sees drops; the shell reports none.
  window.drag_drop_enabled = false;
  return window;
}

base::Result<AppConfig> app_config() {
  AppConfig config;
  config.product_name = product_name;
  config.version = version_text;
  config.identifier = identifier;
  auto window = main_window_config();
  if (!window) return base::fail(std::move(window).error());
  config.windows.push_back(std::move(*window));
  config.security = security_config();
  auto dev_url = parse_url(hosts::dev_server_url);
  if (!dev_url) return base::fail(std::move(dev_url).error());
  config.build.dev_url = std::move(*dev_url);
  config.bundle.icons = {"icons/cn/32x32.png", "icons/cn/128x128.png", "icons/cn/128x128@2x.png", "icons/cn/icon.icns",
                         "icons/cn/icon.ico"};
  config.bundle.license_file = "./resource/licenses/license_zh_CN.txt";
  return config;
}

base::Result<PackageInfo> package_info() {
  auto version = SemVer::parse(version_text);
  if (!version) return base::fail(std::move(version).error());
  return PackageInfo{std::string(product_name), std::move(*version), "you", "A Quillora shell app", "quillora-shell"};
}

}  // namespace config
