#include "html_scripts.hpp"

#include <gtest/gtest.h>

namespace {

TEST(ScriptTexts, FindsTheTextOfEveryScriptElement) {
  struct Case {
    const char* html;
    std::vector<std::string> texts;
  } cases[] = {
      {R"(<script type="module" crossorigin src="/assets/a.js"></script>)", {""}},
      {"<SCRIPT>run()</SCRIPT>", {"run()"}},
      {"<script\n>a</script><p>text</p><script defer>b</script >", {"a", "b"}},
      // A '>' inside a quoted attribute value does not end the start tag.
      {R"(<script data-x="a>b" data-y='c>d'>x</script>)", {"x"}},
      // Markup inside a script is text until the first end tag.
      {R"(<script>if (a < b) document.write("<p>")</script>)", {R"(if (a < b) document.write("<p>"))"}},
      {"<!-- <script>old()</script> --><script>now()</script>", {"now()"}},
      {"<scripts>no</scripts><noscript>no</noscript>", {}},
      {"<script>cut short", {"cut short"}},
      {"<p>no scripts</p>", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(asset_pack::script_texts(c.html), c.texts) << c.html;
}

}  // namespace
