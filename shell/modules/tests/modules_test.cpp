// The shell's modules over a recording window host: argument reading, the
// label a command acts on, answers and refusals.

#include <gtest/gtest.h>

#include "modules_fixture.hpp"
#include "shell/page_call.hpp"

namespace {

using shell::Json;
using namespace shell::modules;
using modules_test::Modules;
using modules_test::error_of;

// The identity strings come from build(); bundle_type is null because the default fixture passes
// no bundle type.
TEST_F(Modules, AppReportsTheIdentityAndRefusesTheDock) {
  EXPECT_EQ(*call("plugin:app|version"), "2.12.0");
  EXPECT_EQ(*call("plugin:app|name"), "Product");
  EXPECT_EQ(*call("plugin:app|identifier"), "com.example.app");
  EXPECT_EQ(*call("plugin:app|shell_version"), std::string(shell_version));
  EXPECT_EQ(*call("plugin:app|bundle_type"), nullptr);
  // With `visible` present the command reaches a refusal mentioning "no dock"; without it the
  // argument reader fails first, naming the key and the command.
  EXPECT_NE(error_of(call("plugin:app|set_dock_visibility", {{"visible", true}})).find("no dock"), std::string::npos);
  EXPECT_EQ(error_of(call("plugin:app|set_dock_visibility")),
            "invalid args `visible` for command `set_dock_visibility`: command set_dock_visibility missing required "
            "key visible");
}

TEST_F(Modules, BundleTypeIsThePackageFormatTheProgramWasLinkedFor) {
  // Rebuilding replaces the app, so this call reaches modules built with "deb".
  build("deb");
  EXPECT_EQ(*call("plugin:app|bundle_type"), "deb");
}

// The default origin's window is "sub-window", so commands without a label resolve to it, while
// `label` overrides it.
TEST_F(Modules, WindowCommandsActOnTheCallerUnlessALabelIsGiven) {
  EXPECT_EQ(*call("plugin:window|title"), "answer");
  EXPECT_TRUE(call("plugin:window|hide", {{"label", "main"}}));
  EXPECT_TRUE(call("plugin:window|set_skip_taskbar", {{"value", true}}));
  // The host's message comes back unchanged as the answer's error.
  EXPECT_EQ(error_of(call("plugin:window|set_content_protected", {{"value", true}})), "no content protection here");
  // A non-boolean value is refused while reading arguments, before the host is asked, so it adds
  // nothing to host->calls.
  EXPECT_EQ(error_of(call("plugin:window|set_content_protected", {{"value", "yes"}})),
            "invalid args `value` for command `set_content_protected`: invalid type: string \"yes\", expected a "
            "boolean");
  // Four entries: title, hide, skip-taskbar and the failed content protection; the unreadable call
  // is absent.
  EXPECT_EQ(host->calls, (std::vector<std::string>{"query sub-window", "action main", "flag sub-window true",
                                                   "flag sub-window true"}));
  EXPECT_EQ(*call("plugin:window|get_all_windows"), Json({"main"}));
  // The integer arguments reach the host as doubles.
  EXPECT_EQ(*call("plugin:window|monitor_from_point", {{"x", 1}, {"y", 2}}), Json({1.0, 2.0}));
  // Webview commands default to the caller's webview, "sub-view", which the host echoes.
  EXPECT_EQ(*call("plugin:webview|webview_size"), "sub-view");
  // Window creation is not registered under the window module; it lives under webview.
  EXPECT_EQ(error_of(call("plugin:window|create")), "Command create not found");
}

// Beyond about what browsers offer a page lays out absurdly (a 0.0001 zoom
// gave a page -2147483648 pixels wide): the factor is refused before any
// window is asked. The call's text as the page sends it, through the reader.
TEST_F(Modules, TheZoomIsFrom025To5) {
  const std::string refused = "invalid args `value` for command `set_webview_zoom`: the zoom must be from 0.25 to 5";
  const std::string unreadable =
      "the call cannot be read (not a JSON value): its arguments hold text that is not valid JSON, such as a lone "
      "surrogate";
  // Each case pairs the JSON text of `value` with either the zoom line the host records or the
  // expected error; "25e-2" and "5e0" show that exponent forms are read as 0.25 and 5, and 1e-300
  // is above 0 but still under 0.25.
  const std::pair<std::string, std::string> cases[] = {
      {"0.25", "zoom sub-view 0.25"},
      {"25e-2", "zoom sub-view 0.25"},
      {"1", "zoom sub-view 1.0"},
      {"5", "zoom sub-view 5.0"},
      {"5e0", "zoom sub-view 5.0"},
      {"0", refused},
      {"-1", refused},
      {"1e-300", refused},
      {"1e-400", refused},  // read as 0
      {"0.24", refused},
      {"5.01", refused},
      {"1e9", refused},
      {"1e400", unreadable},  // beyond a double: no JSON value to the reader
      {"-1e400", unreadable},
      {R"("2")", "invalid args `value` for command `set_webview_zoom`: invalid type: string \"2\", expected f64"},
  };
  for (const auto& [value, expected] : cases) {
    // Cleared per case, so front() is this case's zoom or nothing.
    host->calls.clear();
    // Built as raw text so the value passes through the page-call reader, where 1e400 fails before
    // any command runs.
    const auto text = R"({"cmd":"plugin:webview|set_webview_zoom","args":{"value":)" + value + "}}";
    auto read = shell::read_page_call(text, {true, {"sub-window", "sub-view", "quillora://localhost/"}});
    // The outcome is the reader's error, the host's first recorded call, "(no zoom)" when the
    // command succeeds without reaching the host, or the command's error.
    const auto outcome = !read ? read.error() : [&] {
      auto answer = call(read->name, read->args);
      return answer ? (host->calls.empty() ? std::string("(no zoom)") : host->calls.front()) : answer.error();
    }();
    EXPECT_EQ(outcome, expected) << value;
  }
}

TEST_F(Modules, CreatedWindowsTakeTheDefaultsAndTheirOptions) {
  // Only a label is given, so the checks below show the defaults: 800 by 600, resizable,
  // decorated, app URL.
  ASSERT_TRUE(call("plugin:webview|create_webview_window", {{"options", {{"label", "sub-common-window"}}}}));
  ASSERT_TRUE(call(
      "plugin:webview|create_webview_window",
      {{"options", {{"label", "second"}, {"url", "https://example.com/x"}, {"width", 300}, {"resizable", false}}}}));
  ASSERT_EQ(host->created.size(), 2u);
  const auto& plain = host->created[0];
  EXPECT_EQ(plain.label, "sub-common-window");
  EXPECT_EQ(plain.width, 800);
  EXPECT_EQ(plain.height, 600);
  EXPECT_TRUE(plain.resizable);
  EXPECT_TRUE(plain.decorations);
  EXPECT_EQ(plain.url.kind, shell::WindowUrl::Kind::app);
  const auto& shaped = host->created[1];
  EXPECT_EQ(shaped.width, 300);
  EXPECT_EQ(shaped.height, 600);
  EXPECT_FALSE(shaped.resizable);
  EXPECT_EQ(shaped.url, (shell::WindowUrl{shell::WindowUrl::Kind::external, "https://example.com/x"}));

  // Each refusal's text follows the fixed prefix naming `options` and the command.
  const std::pair<Json, std::string> refused[] = {
      {Json::object(), "option `label` is required"},
      {{{"label", "a b"}}, "window label `a b` may hold only letters, digits, `-`, `/`, `:` and `_`"},
      {{{"label", "w"}, {"width", "wide"}}, "option `width` must be a number"},
      {{{"label", "w"}, {"height", 0}}, "options `width` and `height` must be above 0"},
      {{{"label", "w"}, {"visible", 1}}, "option `visible` must be a boolean"},
      // The toolkit takes positions and sizes as int; X11 keeps 16 bits of them.
      {{{"label", "w"}, {"width", 1e300}}, "option `width` must lie between -32767 and 32767"},
      {{{"label", "w"}, {"x", -40000}}, "option `x` must lie between -32767 and 32767"},
      {{{"label", nullptr}}, "option `label` is required"},
  };
  for (const auto& [options, text] : refused)
    EXPECT_EQ(error_of(call("plugin:webview|create_webview_window", {{"options", options}})),
              "invalid args `options` for command `create_webview_window`: " + text)
        << options;
  // No refused call reached the host.
  EXPECT_EQ(host->created.size(), 2u);
}

// The options a window made at run time shares with the main window's record:
// developer tools, transparency, background colour, workspaces and focus.
TEST_F(Modules, CreatedWindowsReadTheRenderingAndFocusOptions) {
  ASSERT_TRUE(call("plugin:webview|create_webview_window", {{"options", {{"label", "plain"}}}}));
  const auto& plain = host->created.back();
  // An unset `devtools` stays empty, distinct from an explicit false checked below.
  EXPECT_EQ(plain.devtools, std::nullopt);
  EXPECT_FALSE(plain.transparent);
  EXPECT_EQ(plain.background_color, std::nullopt);
  EXPECT_FALSE(plain.visible_on_all_workspaces);
  EXPECT_TRUE(plain.focusable);

  ASSERT_TRUE(call("plugin:webview|create_webview_window", {{"options",
                                                             {{"label", "shaped"},
                                                              {"devtools", true},
                                                              {"transparent", true},
                                                              {"visibleOnAllWorkspaces", true},
                                                              {"focusable", false}}}}));
  const auto& shaped = host->created.back();
  EXPECT_EQ(shaped.devtools, true);
  EXPECT_TRUE(shaped.transparent);
  EXPECT_TRUE(shaped.visible_on_all_workspaces);
  EXPECT_FALSE(shaped.focusable);
  ASSERT_TRUE(call("plugin:webview|create_webview_window", {{"options", {{"label", "closed"}, {"devtools", false}}}}));
  EXPECT_EQ(host->created.back().devtools, false);

  // Short hex forms double each digit: "#f80" gives f→ff=255, 8→88=136, 0→00=0, and "#f808" adds
  // alpha 8→136; without an alpha part the alpha is 255.
  const std::pair<Json, shell::Color> colors[] = {
      {"#ff8000", {255, 128, 0, 255}},
      {"#FF800040", {255, 128, 0, 64}},
      {"#f80", {255, 136, 0, 255}},
      {"#f808", {255, 136, 0, 136}},
      {Json::array({1, 2, 3}), {1, 2, 3, 255}},
      {Json::array({1, 2, 3, 0}), {1, 2, 3, 0}},
      {{{"red", 10}, {"green", 20}, {"blue", 30}}, {10, 20, 30, 255}},
      {{{"red", 10}, {"green", 20}, {"blue", 30}, {"alpha", 40}}, {10, 20, 30, 40}},
  };
  for (const auto& [value, color] : colors) {
    ASSERT_TRUE(
        call("plugin:webview|create_webview_window", {{"options", {{"label", "colored"}, {"backgroundColor", value}}}}))
        << value;
    EXPECT_EQ(host->created.back().background_color, color) << value;
  }

  const std::string colour_text =
      "option `backgroundColor` must be a colour: \"#RGB\", \"#RGBA\", \"#RRGGBB\", \"#RRGGBBAA\", [r, g, b], "
      "[r, g, b, a] or {\"red\", \"green\", \"blue\", \"alpha\"} with each part from 0 to 255";
  // Refused colours include five hex digits, non-hex characters, signs, arrays of two or five
  // parts, parts outside 0 to 255 or fractional, objects lacking blue, and a bare number.
  const std::pair<Json, std::string> refused[] = {
      {{{"devtools", "yes"}}, "option `devtools` must be a boolean"},
      {{{"transparent", 1}}, "option `transparent` must be a boolean"},
      {{{"visibleOnAllWorkspaces", "all"}}, "option `visibleOnAllWorkspaces` must be a boolean"},
      {{{"focusable", 0}}, "option `focusable` must be a boolean"},
      {{{"backgroundColor", "red"}}, colour_text},
      {{{"backgroundColor", "#12345"}}, colour_text},
      {{{"backgroundColor", "#gg0000"}}, colour_text},
      {{{"backgroundColor", "#-1-1-1"}}, colour_text},
      {{{"backgroundColor", Json::array({1, 2})}}, colour_text},
      {{{"backgroundColor", Json::array({1, 2, 3, 4, 5})}}, colour_text},
      {{{"backgroundColor", Json::array({256, 0, 0})}}, colour_text},
      {{{"backgroundColor", Json::array({-1, 0, 0})}}, colour_text},
      {{{"backgroundColor", Json::array({0.5, 0, 0})}}, colour_text},
      {{{"backgroundColor", {{"red", 1}, {"green", 2}}}}, colour_text},
      {{{"backgroundColor", 16711680}}, colour_text},
  };
  const auto created = host->created.size();
  // Taken by value so a label can be added without changing the table.
  for (auto [options, text] : refused) {
    options["label"] = "refused";
    EXPECT_EQ(error_of(call("plugin:webview|create_webview_window", {{"options", options}})),
              "invalid args `options` for command `create_webview_window`: " + text)
        << options;
  }
  // Counted before the loop, so no refused set of options created a window.
  EXPECT_EQ(host->created.size(), created);
}

TEST_F(Modules, EventsReachListenersInOrderAndEmitToPicksTheLabel) {
  auto listen = [&](std::uint32_t channel, shell::CallOrigin origin) {
    // The handler object names the channel id that events go to; the answer is the listener's
    // event id, used later to unlisten.
    return *call("plugin:event|listen", {{"event", "progress"}, {"handler", {{"$channel", channel}}}}, origin);
  };
  auto first = listen(1, {"main", "main", ""});
  // Both listeners sit on the fixture's one page and differ by channel and by the origin's webview
  // label.
  listen(2, {"sub-window", "sub-view", ""});
  for (int n = 0; n < 3; ++n) ASSERT_TRUE(call("plugin:event|emit", {{"event", "progress"}, {"payload", n}}));
  // emit_to "sub-view" reaches only the listener registered from that webview, channel 2.
  ASSERT_TRUE(call("plugin:event|emit_to", {{"target", "sub-view"}, {"event", "progress"}, {"payload", "only"}}));
  ASSERT_TRUE(call("plugin:event|unlisten", {{"event", "progress"}, {"eventId", first}}));
  // The first listener is gone, so "late" reaches only channel 2.
  ASSERT_TRUE(call("plugin:event|emit", {{"event", "progress"}, {"payload", "late"}}));

  auto payloads = [&](std::uint32_t channel) {
    std::vector<Json> out;
    for (const auto& m : channels->messages[channel]) out.push_back(m["payload"]);
    return out;
  };
  EXPECT_EQ(payloads(1), (std::vector<Json>{0, 1, 2}));
  EXPECT_EQ(payloads(2), (std::vector<Json>{0, 1, 2, "only", "late"}));
  // Each message carries the event name, the listener's event id and the payload.
  EXPECT_EQ(channels->messages[1][0], Json({{"event", "progress"}, {"id", first}, {"payload", 0}}));
  // A space makes the event name invalid.
  EXPECT_NE(error_of(call("plugin:event|emit", {{"event", "bad name"}})).find("invalid event name"), std::string::npos);
}

TEST_F(Modules, ImagesAreHeldByResourceIdUntilClosed) {
  // Eight bytes fill 2 by 1 pixels at four bytes each.
  auto rid = call("plugin:image|new", {{"rgba", {1, 2, 3, 4, 5, 6, 7, 8}}, {"width", 2}, {"height", 1}});
  ASSERT_TRUE(rid) << rid.error();
  EXPECT_EQ(*call("plugin:image|size", {{"rid", *rid}}), Json({{"height", 1}, {"width", 2}}));
  EXPECT_EQ(*call("plugin:image|rgba", {{"rid", *rid}}), Json({1, 2, 3, 4, 5, 6, 7, 8}));
  // Three bytes fall short of the 8 needed, and the error names both counts.
  EXPECT_EQ(error_of(call("plugin:image|new", {{"rgba", {1, 2, 3}}, {"width", 2}, {"height", 1}})),
            "the RGBA bytes (3) do not fill 2 by 1 pixels");
  EXPECT_EQ(error_of(call("plugin:image|from_bytes", {{"bytes", {137, 80}}})), "this build has no image decoder");
  // Closing releases the resource id; a later use of it answers that the id is invalid.
  ASSERT_TRUE(call("plugin:resources|close", {{"rid", *rid}}));
  EXPECT_EQ(error_of(call("plugin:image|size", {{"rid", *rid}})),
            "resource id " + std::to_string(rid->get<std::uint32_t>()) + " is invalid");
}

TEST_F(Modules, PathTextOperations) {
  const std::tuple<std::string, Json, Json> cases[] = {
      {"join", {{"paths", {"/a", "b/../c", "d"}}}, "/a/c/d"},
      {"normalize", {{"path", "/a/./b/../c"}}, "/a/c"},
      {"normalize", {{"path", ""}}, "."},
      {"dirname", {{"path", "/a/b.txt"}}, "/a"},
      {"extname", {{"path", "/a/b.tar.gz"}}, "gz"},
      {"basename", {{"path", "/a/b.txt"}}, "b.txt"},
      {"basename", {{"path", "/a/b.txt"}, {"ext", ".txt"}}, "b"},
      {"is_absolute", {{"path", "a/b"}}, false},
      {"is_absolute", {{"path", "/a"}}, true},
  };
  for (const auto& [command, args, expected] : cases) {
    auto answer = call("plugin:path|" + command, args);
    ASSERT_TRUE(answer) << command << " " << args << ": " << answer.error();
    EXPECT_EQ(*answer, expected) << command << " " << args;
  }
  // A name without an extension is an error rather than an empty string.
  EXPECT_EQ(error_of(call("plugin:path|extname", {{"path", "/a/b"}})), "Couldn't get the extension of `/a/b`");
  EXPECT_EQ(error_of(call("plugin:path|resolve_directory", {{"directory", 99}})),
            "invalid args `directory` for command `resolve_directory`: unknown directory 99");
  auto app_data = call("plugin:path|resolve_directory", {{"directory", 14}, {"path", "x"}});
  ASSERT_TRUE(app_data) << app_data.error();
  // The resolved directory ends with the identifier given in build(), followed by the joined path
  // "x".
  EXPECT_TRUE(app_data->get<std::string>().ends_with("/com.example.app/x")) << *app_data;
}


}  // namespace
