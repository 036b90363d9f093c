// This test program links the same bundle object as the packaged program
// (bundle_deb), so it answers `plugin:app|bundle_type` as that program does:
// the desktop options made from the context, the module settings the shell's
// run makes from them, and the shell's "app" module.

#include <gtest/gtest.h>

#include <future>

#include "app/desktop_shell.hpp"
#include "shell/app.hpp"
#include "shell/modules/modules.hpp"

namespace {

class NoChannels final : public shell::ChannelHost {
 public:
  base::Status deliver(std::uint32_t, std::string) override { return base::fail("no channels here"); }
};

TEST(PackagedBundle, ThePackagedProgramAnswersBundleTypeWithDeb) {
  shell::Builder builder;
  builder.core_modules(shell::modules::core_modules(
      shell::webkitgtk::module_options(app::desktop_options(app::build_application_context()))));
  auto app = std::move(builder).build(std::make_shared<shell::AllowAll>(), 1);
  ASSERT_TRUE(app) << app.error();

  std::promise<shell::Answer> answer;
  (*app)->invoke("plugin:app|bundle_type", shell::Json::object(), {"main", "main", "quillora://localhost/"},
                 std::make_shared<NoChannels>(), [&](shell::Answer a) { answer.set_value(std::move(a)); });
  auto result = answer.get_future().get();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, "deb");
}

}  // namespace
