/*
 * FakeScreen and FakeMacLookup answer from public fields that a test sets beforehand. Harness
 * builds an application holding only this plug-in and calls its commands. call succeeds only when
 * the answer was delivered during invoke itself.
 */
#pragma once
// The plug-in inside a built application, on layers a test controls.

#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app_func/plugin.hpp"
#include "shell/app.hpp"

namespace app_func::testing {

class FakeScreen final : public platform::ScreenCapture {
 public:
  // By default one display, 1, which is main and captures a 1x1 opaque pixel.
  base::Result<std::vector<platform::DisplayId>> list = std::vector<platform::DisplayId>{1};
  std::map<platform::DisplayId, base::Result<bool>> main = {{1, true}};  // absent: not main
  base::Result<platform::Image> image = platform::Image::from_rgba(1, 1, {1, 2, 3, 255});
  std::vector<platform::DisplayId> captured;
  // Counts every call of the three methods, so a test can prove the screen was never touched.
  int calls = 0;

  base::Result<std::vector<platform::DisplayId>> displays() override {
    ++calls;
    return list;
  }
  base::Result<bool> is_main(platform::DisplayId display) override {
    ++calls;
    auto it = main.find(display);
    // A display with no entry is reported as not main, not as a failure.
    return it == main.end() ? base::Result<bool>(false) : it->second;
  }
  base::Result<platform::Image> capture(platform::DisplayId display) override {
    ++calls;
    captured.push_back(display);
    return image;
  }
};

class FakeMacLookup final : public platform::MacAddressLookup {
 public:
  base::Result<std::optional<platform::InterfaceMac>> answer = std::optional<platform::InterfaceMac>{};
  base::Result<std::optional<platform::InterfaceMac>> first_mac_address() const override { return answer; }
};

class Harness {
 public:
  explicit Harness(Layers layers) {
    shell::Builder builder;
    builder.plugin(init(std::move(layers)));
    auto built = std::move(builder).build(std::make_shared<shell::AllowAll>(), 1);
    // On a failed build the app stays null and build_error keeps the error text, so a test can
    // assert on it.
    if (built) app = std::move(*built);
    else build_error = built.error();
  }

  // Calls "plugin:app-func|COMMAND"; the answer must come on the dispatch path.
  shell::Answer call(const std::string& command, shell::Json args = shell::Json::object()) const {
    std::promise<shell::Answer> answer;
    auto future = answer.get_future();
    app->invoke("plugin:app-func|" + command, std::move(args), {}, nullptr,
                [&answer](shell::Answer a) { answer.set_value(std::move(a)); });
    // A zero wait only checks whether the promise is already set, so a reply that arrives later
    // turns into a failed answer.
    if (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
      return base::fail("answered after the invoke handler returned");
    return future.get();
  }

  std::unique_ptr<shell::App> app;
  std::string build_error;
};

}  // namespace app_func::testing
