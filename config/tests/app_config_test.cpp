/*
 * Checks the fixed application configuration. It covers strict version parsing, the product
 * identity and build settings, and the single main window and how it departs from a default
 * window. It also checks the parsed package info and the built-in 32×32 window icon.
 */
#include "config/app_config.hpp"

#include <gtest/gtest.h>

#include <string>

#include "config/hosts.hpp"
#include "config/window_icon.hpp"

namespace {

TEST(SemVer, ParsesStrictSemanticVersions) {
  // expected is read only for valid texts. Refused texts are: two or four parts; a leading zero in
  // a numeric part or a numeric pre-release identifier ("02", "01"); an empty identifier or a
  // trailing "-" or "+"; a "v" prefix; and a major too large to hold. "0a" passes because it is an
  // alphanumeric identifier.
  struct Case {
    const char* text;
    bool valid;
    config::SemVer expected;
  } cases[] = {
      {"2.12.0", true, {2, 12, 0, "", ""}},
      {"0.0.0", true, {0, 0, 0, "", ""}},
      {"1.2.3-rc.1+build.5", true, {1, 2, 3, "rc.1", "build.5"}},
      {"1.2.3+001", true, {1, 2, 3, "", "001"}},
      {"1.2.3-0a", true, {1, 2, 3, "0a", ""}},
      {"2.12", false, {}},
      {"2.12.0.1", false, {}},
      {"02.12.0", false, {}},
      {"2.12.-1", false, {}},
      {"2.12.0-", false, {}},
      {"2.12.0-01", false, {}},
      {"2.12.0-a..b", false, {}},
      {"2.12.0+", false, {}},
      {"v2.12.0", false, {}},
      {"99999999999999999999.0.0", false, {}},
      {"", false, {}},
  };
  for (const auto& c : cases) {
    auto version = config::SemVer::parse(c.text);
    ASSERT_EQ(bool(version), c.valid) << c.text;
    // A refused text must appear in the error message; for the empty input find returns 0, so that
    // check always passes.
    if (version)
      EXPECT_EQ(*version, c.expected) << c.text;
    else
      EXPECT_NE(version.error().find(c.text), std::string::npos);
  }
}

TEST(AppConfig, HoldsTheProductIdentityAndOneMainWindow) {
  auto config = config::app_config();
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->product_name, "Quillora-AI面试助手");
  // size counts bytes, so 23 pins the UTF-8 encoding of the non-ASCII characters rather than the
  // character count.
  EXPECT_EQ(config->product_name.size(), 23u);
  EXPECT_EQ(config->version, "2.12.0");
  EXPECT_EQ(config->identifier, "com.quillora.macos.app");
  EXPECT_FALSE(config->main_binary_name);
  EXPECT_TRUE(config->plugins.empty());
  EXPECT_EQ(config->build.dev_url, "http://localhost:1420/");
  EXPECT_EQ(config->build.frontend_dist, "../dist");
  EXPECT_FALSE(config->build.remove_unused_commands);
  EXPECT_FALSE(config->tray_icon || config->macos_private_api || config->with_global_api || config->gtk_app_id);
  ASSERT_EQ(config->windows.size(), 1u);
  EXPECT_EQ(config->windows[0], *config::main_window_config());
}

TEST(AppConfig, MainWindowDiffersFromAWindowWithoutOptionsInItsSixSettingsOnly) {
  auto main = config::main_window_config();
  ASSERT_TRUE(main) << main.error();
  EXPECT_EQ(main->label, "main");
  EXPECT_EQ(main->url.kind, shell::WindowUrl::Kind::external);
  EXPECT_EQ(main->url.value, std::string(config::hosts::web_main_origin) + "/DEV2");
  EXPECT_EQ(main->title, config::product_name);
  EXPECT_EQ(main->width, 1440.0);
  EXPECT_EQ(main->height, 750.0);
  EXPECT_FALSE(main->drag_drop_enabled);

  shell::WindowConfig plain;
  EXPECT_EQ(plain.width, 800.0);
  EXPECT_EQ(plain.height, 600.0);
  // label is not reset, so the equality holds only if a default WindowConfig is also labelled
  // main; any further field that the main window changed would make it fail.
  auto reset = *main;
  reset.url = plain.url;
  reset.title = plain.title;
  reset.width = plain.width;
  reset.height = plain.height;
  reset.drag_drop_enabled = plain.drag_drop_enabled;
  EXPECT_EQ(reset, plain);
}

TEST(PackageInfo, ParsesTheVersionText) {
  auto info = config::package_info();
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->name, config::product_name);
  EXPECT_EQ(info->version, (config::SemVer{2, 12, 0, "", ""}));
  EXPECT_EQ(info->authors, "you");
  EXPECT_EQ(info->package_name.size(), 14u);
}

TEST(WindowIcon, IsA32By32RgbaImageWithTransparentCornersUsedWithoutCopying) {
  auto icon = config::default_window_icon();
  ASSERT_EQ(icon.width, 32u);
  ASSERT_EQ(icon.height, 32u);
  ASSERT_EQ(icon.rgba.size(), 4096u);
  // Equal data pointers across two calls show that the pixels come from the same storage each time
  // rather than a fresh copy.
  EXPECT_EQ(config::default_window_icon().rgba.data(), icon.rgba.data());
  // Rows of 32 pixels, four bytes each, alpha last: pixel (3,16) reads byte (16*32+3)*4+3 = 2063.
  auto alpha = [&](std::size_t x, std::size_t y) { return icon.rgba[(y * 32 + x) * 4 + 3]; };
  for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}}) EXPECT_EQ(alpha(x, y), 0) << x << "," << y;
  EXPECT_EQ(alpha(16, 16), 255);
  EXPECT_EQ(alpha(3, 16), 255);
}

}  // namespace
