/*
 * Checks the display and debug texts of both error kinds.
 */
#include "error/error.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Error, DisplayAndDebugTexts) {
  auto custom = app_func::Error::custom("No MAC address found");
  EXPECT_EQ(custom.display(), "Custom error: No MAC address found");
  EXPECT_EQ(custom.debug(), "Custom(\"No MAC address found\")");

  auto io = app_func::Error::io(std::make_error_code(std::errc::no_such_file_or_directory));
  EXPECT_EQ(io.display(), "No such file or directory");
  EXPECT_EQ(io.debug(), "Io(Os { code: 2, message: \"No such file or directory\" })");
}

}  // namespace
