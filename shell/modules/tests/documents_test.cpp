// What a page document holds (listeners, images, menus) belongs to it: it is
// found only from there and goes when the document goes, so a new document
// whose channels carry the same numbers receives nothing meant for the old one.

#include <gtest/gtest.h>

#include "modules_fixture.hpp"

namespace {

using shell::Json;
using modules_test::Channels;
using modules_test::error_of;

class Documents : public modules_test::Modules {
 protected:
  std::shared_ptr<Channels> old_page = std::make_shared<Channels>();
  std::shared_ptr<Channels> new_page = std::make_shared<Channels>();

  Json listen(const std::shared_ptr<Channels>& page, std::uint32_t channel) {
    return *call_from(page, "plugin:event|listen", {{"event", "tick"}, {"handler", {{"$channel", channel}}}});
  }
  Json image(const std::shared_ptr<Channels>& page) {
    return *call_from(page, "plugin:image|new", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}});
  }
};

TEST_F(Documents, AListenerOfAGoneDocumentIsDroppedAndANewOneWithItsNumberIsNotReached) {
  listen(old_page, 1);
  old_page->close();
  // The new page numbers its channels afresh: its listener has the old one's number.
  listen(new_page, 1);
  ASSERT_TRUE(call_from(new_page, "plugin:event|emit", {{"event", "tick"}, {"payload", "late"}}));
  // The old page's listener was gone before the emit: nothing was even offered to it.
  EXPECT_EQ(old_page->refused, 0u);
  EXPECT_TRUE(old_page->messages.empty());
  // One message, from the new page's own listener: none on behalf of the old one.
  ASSERT_EQ(new_page->messages[1].size(), 1u);
  EXPECT_EQ(new_page->messages[1][0]["payload"], "late");
}

TEST_F(Documents, AResourceIsFoundOnlyFromItsDocumentAndGoesWithIt) {
  const Json old_image = image(old_page);
  const Json old_menu = *call_from(old_page, "plugin:menu|new", {{"kind", "MenuItem"}, {"options", {{"text", "A"}}}});
  const Json new_image = image(new_page);
  const auto invalid = [](const Json& rid) { return "resource id " + std::to_string(rid.get<int>()) + " is invalid"; };

  EXPECT_EQ(error_of(call_from(new_page, "plugin:image|size", {{"rid", old_image}})), invalid(old_image));
  ASSERT_TRUE(call_from(old_page, "plugin:image|size", {{"rid", old_image}}));
  old_page->close();
  EXPECT_EQ(error_of(call_from(old_page, "plugin:image|size", {{"rid", old_image}})), invalid(old_image));
  EXPECT_EQ(error_of(call_from(old_page, "plugin:menu|text", {{"rid", old_menu[0]}})), invalid(old_menu[0]));
  EXPECT_TRUE(call_from(new_page, "plugin:image|size", {{"rid", new_image}})) << "another document lost its image";
}

TEST_F(Documents, AGoneDocumentCanKeepNothingMore) {
  old_page->close();
  const std::string gone = "the page that called has gone";
  EXPECT_EQ(error_of(call_from(old_page, "plugin:event|listen", {{"event", "tick"}, {"handler", {{"$channel", 1}}}})),
            gone);
  EXPECT_EQ(error_of(call_from(old_page, "plugin:image|new", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}})),
            gone);
  EXPECT_EQ(error_of(call_from(old_page, "plugin:menu|create_default")), gone);
}

TEST_F(Documents, AMenuOfAGoneDocumentStaysShownButItsClicksReachNoPage) {
  const Json bar = *call_from(old_page, "plugin:menu|new",
                              {{"kind", "Menu"},
                               {"handler", {{"$channel", 1}}},
                               {"options", {{"items", {{{"id", "save"}, {"text", "Save"}}}}}}});
  ASSERT_TRUE(call_from(old_page, "plugin:menu|set_as_window_menu", {{"rid", bar[0]}}));
  old_page->close();
  // The window keeps showing the menu; a click on its item is what the windowing layer does.
  const auto& shown = menus->window_menus["sub-window"];
  ASSERT_TRUE(shown);
  const auto& save = shown->items.at(0);
  ASSERT_TRUE(save->handler);
  EXPECT_FALSE(save->handler->send(Json(save->id)));
  EXPECT_EQ(old_page->refused, 1u);
}

}  // namespace
