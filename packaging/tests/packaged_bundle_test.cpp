// This test program links the same bundle object as the packaged program
// (bundle_deb), so it answers `plugin:app|bundle_type` as that program does:
// the module settings the program gives the shell's modules, and the shell's
// "app" module.

#include <gtest/gtest.h>

#include <future>

#include "app/application_context.hpp"
#include "app/shell_modules.hpp"
#include "shell/app.hpp"
#include "shell/modules/modules.hpp"

namespace {

class NoChannels final : public shell::ChannelHost {
 public:
  base::Status deliver(std::uint32_t, std::string) override { return base::fail("no channels here"); }
};

TEST(PackagedBundle, ThePackagedProgramAnswersBundleTypeWithDeb) {
  shell::Builder builder;
  app::add_shell_modules(builder, app::build_application_context().config, {});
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
