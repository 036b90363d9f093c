#include "app/application_context.hpp"

#include <gtest/gtest.h>

namespace {

TEST(ApplicationContext, IsBuiltFromTheCompiledInConfiguration) {
  auto context = app::build_application_context();
  ASSERT_TRUE(context.authority);
  EXPECT_EQ(context.config.windows.size(), 1u);
  EXPECT_EQ(context.package_info.version.minor, 12u);
  EXPECT_EQ(context.default_window_icon.rgba.size(), 4096u);
  EXPECT_EQ(context.authority->manifests().size(), 17u);
  EXPECT_EQ(context.authority->permissions().allowed.size(), 128u);
  // The context's authority is what the shell consults.
  EXPECT_TRUE(context.authority->allows("sse", "start_sse", {"main", "main", "quillora://localhost/index.html"}));
  EXPECT_FALSE(context.authority->allows("sse", "start_sse", {"x", "y", "quillora://localhost/index.html"}));
}

}  // namespace
