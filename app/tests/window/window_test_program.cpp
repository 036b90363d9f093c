// The application as the window tests run it: the real builder, context and
// desktop shell, with the main window's remote page swapped for a loopback test
// page whose origin counts as the web service's main host, and one more
// plug-in, "window-test", through which the page reports to the test. The
// "shell" plug-in opens nothing: it prints "opened TARGET" for each link.
//   QUILLORA_TEST_ORIGIN  the loopback origin, e.g. http://127.0.0.1:4711
//   QUILLORA_TEST_PAGE    the page the main window opens
//   QUILLORA_TEST_ACCELERATION  "never" or "default": the web views' hardware
//                               acceleration, instead of the choice made for this machine
// With QUILLORA_TEST_LOCAL_PAGE set instead, the main window's first page is
// that path on the local origin, served from the packed test pages under the
// application's own content security policy.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "app/application_builder.hpp"
#include "app/desktop_shell.hpp"
#include "app/detail/startup.hpp"
#include "asset_tables/window_test_pages.hpp"
#include "assets/asset_origin_server.hpp"
#include "embedded/test_page_script.hpp"
#include "shell/command_table.hpp"
#include "shell_open/plugin.hpp"
#include "base/print_line.hpp"

namespace {

// Grants as for the main host to the loopback origin (none is named on the
// local origin's runs); "window-test" is always allowed.
class LoopbackAuthority final : public shell::Authority {
 public:
  LoopbackAuthority(std::shared_ptr<const shell::Authority> grants, std::string loopback, std::string main_host)
      : grants_(std::move(grants)), loopback_(std::move(loopback)), main_host_(std::move(main_host)) {}

  bool allows(std::string_view plugin, std::string_view command, const shell::CallOrigin& origin) const override {
    if (plugin == "window-test") return true;
    return grants_->allows(plugin, command, as_main_host(origin));
  }

  shell::CommandScopes scopes(std::string_view plugin, std::string_view command,
                              const shell::CallOrigin& origin) const override {
    return grants_->scopes(plugin, command, as_main_host(origin));
  }

  std::optional<shell::CommandScopes> admit(std::string_view plugin, std::string_view command,
                                            const shell::CallOrigin& origin) const override {
    if (plugin == "window-test") return shell::CommandScopes{};
    return grants_->admit(plugin, command, as_main_host(origin));
  }

 private:
  shell::CallOrigin as_main_host(const shell::CallOrigin& origin) const {
    shell::CallOrigin seen = origin;
    if (!loopback_.empty() && seen.url.starts_with(loopback_))
      seen.url = main_host_ + seen.url.substr(loopback_.size());
    return seen;
  }

  std::shared_ptr<const shell::Authority> grants_;
  std::string loopback_;
  std::string main_host_;
};

// Returns once the test has written one more line to standard input; each call takes one line.
void await_test_line() {
  static std::mutex lock;
  std::lock_guard guard(lock);
  std::string line;
  std::getline(std::cin, line);
}

shell::Answer report(const shell::Invocation& call) {
  auto line = call.arg<std::string>("line");
  if (!line) return base::fail(std::move(line).error());
  base::print_line(stdout, "report " + *line);
  return shell::Json(nullptr);
}

shell::Answer probe(const shell::Invocation& call) {
  base::print_line(stdout, "probe " + shell::dump_compact(call.args()) + " from " + call.origin().url);
  return shell::Json(nullptr);
}

// Sends the messages from a runtime thread, as plug-ins do.
shell::Task<shell::Answer> stream(const shell::Invocation& call) {
  auto channel = call.arg<shell::Channel>("channel");
  if (!channel) co_return base::fail(std::move(channel).error());
  auto count = call.arg<std::uint32_t>("count");
  if (!count) co_return base::fail(std::move(count).error());
  for (std::uint32_t n = 0; n < *count; ++n)
    if (auto sent = channel->send({{"n", n}}); !sent) co_return base::fail(std::move(sent).error());
  co_return shell::Json(nullptr);
}

// ---- Menus, for the menu page: what a window's menus show, and clicks on them.

shell::Answer menu_bar_of(const shell::Invocation& call) {
  auto label = call.arg<std::string>("label");
  if (!label) return base::fail(std::move(label).error());
  return shell::Json(shell::webkitgtk::menu_bar(*label));
}

shell::Answer open_menu(const shell::Invocation& call) {
  auto label = call.arg<std::string>("label");
  if (!label) return base::fail(std::move(label).error());
  auto index = call.arg<std::uint32_t>("index");
  if (!index) return base::fail(std::move(index).error());
  return shell::Json(shell::webkitgtk::open_menu(*label, *index));
}

shell::Answer open_menus(const shell::Invocation&) { return shell::Json(shell::webkitgtk::open_menus()); }

shell::Answer close_menus(const shell::Invocation&) {
  shell::webkitgtk::close_menus();
  return shell::Json(nullptr);
}

shell::Answer click_menu_item(const shell::Invocation& call) {
  auto label = call.arg<std::string>("label");
  if (!label) return base::fail(std::move(label).error());
  auto id = call.arg<std::string>("id");
  if (!id) return base::fail(std::move(id).error());
  return shell::Json(shell::webkitgtk::click_menu_item(*label, *id));
}

// ----

shell::Plugin window_test_plugin() {
  static const shell::CommandTable table{{"probe", &probe},
                                         {"report", &report},
                                         {"stream", &stream},
                                         {"menu_bar", &menu_bar_of},
                                         {"open_menu", &open_menu},
                                         {"open_menus", &open_menus},
                                         {"close_menus", &close_menus},
                                         {"click_menu_item", &click_menu_item}};
  auto handler = [](shell::Invocation call) {
    // Taken and let go unanswered.
    if (call.command() == "drop") return true;
    if (call.command() != "wait_for_test") return table.dispatch(std::move(call));
    // Answered from a thread of its own once the test has looked at the window.
    std::thread([responder = call.responder()] {
      await_test_line();
      responder.resolve(nullptr);
    }).detach();
    return true;
  };
  shell::Plugin plugin{"window-test", handler, nullptr};
  plugin.page_script = std::string(embedded::test_page_script());
  plugin.on_event = [](shell::RunEvent event) {
    if (event == shell::RunEvent::Exit) return base::print_line(stdout, "event Exit");
    base::print_line(stdout, "event Ready");
    base::print_line(stdout, "menu " + shell::dump_compact(shell::Json(shell::webkitgtk::menu_bar("main"))));
  };
  return plugin;
}

// Starts no program: the test reads which target the page asked for.
class PrintingOpener final : public shell_open::Opener {
 public:
  base::Status open(const std::string& target) override {
    base::print_line(stdout, "opened " + target);
    return {};
  }
  void end_all() override {}
};

void apply_test_acceleration(shell::webkitgtk::DesktopOptions& options) {
  const char* acceleration = std::getenv("QUILLORA_TEST_ACCELERATION");
  if (!acceleration) return;
  options.hardware_acceleration = std::string_view(acceleration) != "never";
}

std::string origin_of(const std::string& url) {
  auto path = url.find('/', url.find("://") + 3);
  return url.substr(0, path);
}

}  // namespace

int main() {
  if (const char* local_page = std::getenv("QUILLORA_TEST_LOCAL_PAGE")) {
    auto builder = app::application_builder();
    builder.plugin(window_test_plugin());
    app::detail::run_with(
        std::move(builder), app::build_application_context, [&](shell::Builder b, app::ApplicationContext context) {
          auto options = app::desktop_options(context);
          options.windows.front().url = {shell::WindowUrl::Kind::app, local_page};
          options.local_origin = assets::make_local_origin_server(assets::window_test_pages(), context.config.security);
          auto authority = std::make_shared<LoopbackAuthority>(context.authority, "", "");
          return shell::webkitgtk::run(std::move(b), std::move(authority), std::move(options),
                                       app::desktop_modules(context));
        });
  }
  const char* origin = std::getenv("QUILLORA_TEST_ORIGIN");
  const char* page = std::getenv("QUILLORA_TEST_PAGE");
  if (!origin || !page) {
    std::fputs("QUILLORA_TEST_ORIGIN and QUILLORA_TEST_PAGE name the loopback test page\n", stderr);
    return 2;
  }
  auto builder = app::application_builder();
  builder.plugin(shell_open::init(std::make_shared<PrintingOpener>()));
  builder.plugin(window_test_plugin());
  app::detail::run_with(std::move(builder), app::build_application_context,
                        [&](shell::Builder b, app::ApplicationContext context) {
                          auto options = app::desktop_options(context);
                          auto& main_window = options.windows.front();
                          auto main_host = origin_of(main_window.url.value);
                          main_window.url = {shell::WindowUrl::Kind::external, page};
                          options.trusted_origins.push_back(origin);
                          apply_test_acceleration(options);
                          auto authority = std::make_shared<LoopbackAuthority>(context.authority, origin, main_host);
                          return shell::webkitgtk::run(std::move(b), std::move(authority), std::move(options),
                                       app::desktop_modules(context));
                        });
}
