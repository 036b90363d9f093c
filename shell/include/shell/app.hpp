#pragma once
// The application builder and the built application that dispatches commands.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/authority.hpp"
#include "shell/plugin.hpp"

namespace shell {

class App;
using AppSetup = std::function<base::Status(App&)>;

// The answer to a call that arrives once the application has begun to shut down.
inline constexpr std::string_view app_has_shut_down = "the application has shut down";

// Answers every call as not handled.
bool default_invoke_handler(Invocation invocation);

class Builder {
 public:
  Builder();

  // Appends `plugin`; one with the same id is dropped and the new one goes to the end.
  Builder& plugin(Plugin plugin);
  // The builder holds one setup step and one invoke handler; setting either replaces it.
  Builder& setup(AppSetup step);
  Builder& invoke_handler(InvokeHandler handler);
  // Puts the shell's own modules before every plug-in, so that they are set up first.
  Builder& core_modules(std::vector<Plugin> modules);
  // The shared runtime's thread count when build() is given none; zero (the
  // default) means one per processor.
  Builder& runtime_threads(std::size_t threads);

  const std::vector<Plugin>& plugins() const { return plugins_; }

  // Builds the application and runs every plug-in's setup step once, in list
  // order, stopping at the first failure ("plugin ID: TEXT"). Every plug-in
  // command is checked with `authority`; without one nothing is built. A
  // nonzero `runtime_threads` overrides the builder's own setting.
  base::Result<std::unique_ptr<App>> build(std::shared_ptr<const Authority> authority, std::size_t runtime_threads = 0) &&;

 private:
  std::vector<Plugin> plugins_;
  AppSetup setup_;
  InvokeHandler invoke_handler_;
  std::size_t runtime_threads_ = 0;
};

class App {
 public:
  // `authority` must not be null.
  App(std::vector<Plugin> plugins, AppSetup setup, InvokeHandler invoke_handler,
      std::shared_ptr<const Authority> authority, std::size_t runtime_threads);

  // Shuts down unless shutdown() has run already.
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  AppHandle handle() const { return handle_; }
  // The shell's modules and the plug-ins, in the order they were set up.
  const std::vector<Plugin>& plugins() const { return plugins_; }

  // Ends the application's work: stops the shared runtime and joins its
  // threads from the calling thread, releases the plug-ins' states, then
  // destroys the tasks that had not finished. Must run outside the runtime
  // (it fails on one of its threads). Later calls are answered with an error.
  base::Status shutdown();

  // Runs every plug-in's setup step once, in list order; Builder::build calls it.
  base::Status start_plugins();

  // Runs the application's setup step; it can run only once.
  base::Status run_setup();

  // Hands a loop event to every plug-in's hook, in list order; returns when all have returned.
  void handle_run_event(RunEvent event) const;

  // One command call from a page. `on_answer` receives exactly one answer,
  // possibly later and on another thread. It is admit() and run() in one.
  void invoke(std::string name, Json args, CallOrigin origin, std::shared_ptr<ChannelHost> channels,
              Responder::Sink on_answer) const;

  // A call's way split in two, so that the check can run away from the
  // thread where handlers run: admit() checks the grants and finds the
  // plug-in, on any thread, and fails with the text the page receives;
  // run() hands the admitted call to its handler.
  struct Admission {
    const Plugin* plugin = nullptr;  // none for an application-level name
    CommandScopes scopes;
  };
  base::Result<Admission> admit(std::string_view name, const CallOrigin& origin) const;
  void run(Admission admission, std::string name, std::shared_ptr<const Json> args, CallOrigin origin,
           std::shared_ptr<ChannelHost> channels, Responder responder) const;
  // After shutdown() has begun: calls are answered with an error and nothing
  // may be posted to the runtime any more.
  bool shut_down() const { return core_->shut_down; }

 private:
  std::vector<Plugin> plugins_;
  AppSetup setup_;
  InvokeHandler invoke_handler_;
  std::shared_ptr<const Authority> authority_;
  std::shared_ptr<detail::AppCore> core_;
  AppHandle handle_;
};

}  // namespace shell
