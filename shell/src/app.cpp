/*
 * Builds and runs an application. A Builder gathers plugins, one setup step and an
 * application-level invoke handler, and build refuses to go on without an authority, then runs
 * each plugin's setup in list order. A call comes in through invoke: after shutdown it is
 * rejected, a name starting with "plugin:" is checked against the authority and matched to a
 * plugin by id, and run hands it either to that plugin's handler or, for any other name, to the
 * application handler, rejecting with "not found" when nothing takes it. An AppCore behind a
 * shared pointer holds the runtime and the states, and its deleter keeps the final shutdown off
 * runtime threads.
 */
#include "shell/app.hpp"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <utility>

namespace shell {

namespace {
constexpr std::string_view plugin_prefix = "plugin:";
constexpr const char* no_authority = "an application needs a permission authority";

// "plugin:ID|COMMAND" as its id and command; the command is empty without a "|".
std::pair<std::string_view, std::string_view> plugin_command(std::string_view name) {
  // Expects a name that starts with the prefix; each caller checks that first. "plugin:path|join"
  // gives {"path", "join"}, and "plugin:path" gives {"path", ""}.
  auto rest = name.substr(plugin_prefix.size());
  auto bar = rest.find('|');
  return {rest.substr(0, bar), bar == std::string_view::npos ? std::string_view{} : rest.substr(bar + 1)};
}
}  // namespace

namespace detail {

// If joining the runtime fails, that failure is returned before shut_down is set, so the states
// are kept.
base::Status AppCore::shutdown() {
  shutting_down = true;
  if (auto joined = runtime.join(); !joined) return joined;
  shut_down = true;
  // Released outside the lock: a state's destructor may look up another state.
  decltype(states) released;
  {
    std::lock_guard lock(state_lock);
    // Swapped under the lock so no other thread sees the states half cleared.
    released.swap(states);
  }
  released.clear();
  return runtime.shutdown();
}

// The deleter shuts the core down before deleting it. When the last reference goes away on a
// runtime thread, both steps move outside the runtimes instead.
std::shared_ptr<AppCore> make_app_core(std::size_t runtime_threads) {
  return std::shared_ptr<AppCore>(new AppCore(runtime_threads), [](AppCore* core) {
    auto finish = [core] {
      (void)core->shutdown();
      delete core;
    };
    // A task that ends on a runtime thread can hold the last reference.
    if (core->runtime.running_in_this_thread())
      run_outside_runtimes(finish);
    else
      finish();
  });
}

}  // namespace detail

// Taking nothing makes run reject every application-level name as "Command NAME not found".
bool default_invoke_handler(Invocation) { return false; }

// The default setup step does nothing and succeeds.
Builder::Builder() : setup_([](App&) { return base::Status{}; }), invoke_handler_(default_invoke_handler) {}

Builder& Builder::plugin(Plugin plugin) {
  // A plugin with the same id is replaced, and the new one goes to the end, so its setup runs
  // after the others.
  std::erase_if(plugins_, [&](const Plugin& p) { return p.id == plugin.id; });
  plugins_.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::setup(AppSetup step) {
  setup_ = std::move(step);
  return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
  invoke_handler_ = std::move(handler);
  return *this;
}

// Core modules replace plugins with the same ids and go in front, in the order given, so their
// setup runs before every other plugin's.
Builder& Builder::core_modules(std::vector<Plugin> modules) {
  for (const auto& module : modules) std::erase_if(plugins_, [&](const Plugin& p) { return p.id == module.id; });
  plugins_.insert(plugins_.begin(), std::make_move_iterator(modules.begin()), std::make_move_iterator(modules.end()));
  return *this;
}

Builder& Builder::runtime_threads(std::size_t threads) {
  runtime_threads_ = threads;
  return *this;
}

// A runtime_threads argument of 0 falls back to the builder's own value.
base::Result<std::unique_ptr<App>> Builder::build(std::shared_ptr<const Authority> authority,
                                            std::size_t runtime_threads) && {
  if (!authority) return base::fail(no_authority);
  auto app = std::make_unique<App>(std::move(plugins_), std::move(setup_), std::move(invoke_handler_),
                                   std::move(authority), runtime_threads ? runtime_threads : runtime_threads_);
  // The first failing plugin setup ends the build, and plugins after it are not set up; the error
  // reads "plugin ID: reason".
  if (auto started = app->start_plugins(); !started) return base::fail(std::move(started).error());
  return app;
}

App::App(std::vector<Plugin> plugins, AppSetup setup, InvokeHandler invoke_handler,
         std::shared_ptr<const Authority> authority, std::size_t runtime_threads)
    : plugins_(std::move(plugins)),
      setup_(std::move(setup)),
      invoke_handler_(std::move(invoke_handler)),
      authority_(std::move(authority)),
      core_(detail::make_app_core(runtime_threads)),
      handle_(core_) {
  // Checked again here because an App can also be constructed without going through build.
  if (!authority_) throw std::invalid_argument(no_authority);
}

// Off a runtime thread the shutdown runs here. On one, a copy of core_ keeps the core alive in the
// job that shuts it down from outside.
App::~App() {
  if (!core_->runtime.running_in_this_thread()) {
    (void)shutdown();
    return;
  }
  // Tasks still suspended on the runtime may hold the core; end them from outside.
  detail::run_outside_runtimes([core = core_] { (void)core->shutdown(); });
}

base::Status App::shutdown() { return core_->shutdown(); }

base::Status App::start_plugins() {
  for (const auto& plugin : plugins_) {
    if (!plugin.setup) continue;
    if (auto status = plugin.setup(handle_); !status) return base::fail("plugin " + plugin.id + ": " + status.error());
  }
  return {};
}

base::Status App::run_setup() {
  // Taken out so the setup step runs at most once; any later call succeeds and does nothing.
  auto step = std::exchange(setup_, nullptr);
  if (!step) return {};
  return step(*this);
}

void App::handle_run_event(RunEvent event) const {
  for (const auto& plugin : plugins_)
    if (plugin.on_event) plugin.on_event(event);
}

void App::invoke(std::string name, Json args, CallOrigin origin, std::shared_ptr<ChannelHost> channels,
                 Responder::Sink on_answer) const {
  Responder responder(std::move(on_answer));
  if (core_->shut_down) return responder.reject(std::string(app_has_shut_down));
  auto admitted = admit(name, origin);
  if (!admitted) return responder.reject(std::move(admitted).error());
  run(std::move(*admitted), std::move(name), std::make_shared<const Json>(std::move(args)), std::move(origin),
      std::move(channels), std::move(responder));
}

// An Admission with no plugin marks an application-level name, and run passes it to the
// application handler.
base::Result<App::Admission> App::admit(std::string_view name, const CallOrigin& origin) const {
  // Application-level names are never checked against the grants.
  if (!name.starts_with(plugin_prefix)) return Admission{};
  auto [id, command] = plugin_command(name);
  auto admitted = authority_->admit(id, command, origin);
  if (!admitted) return base::fail("Command " + std::string(name) + " not allowed by ACL");
  auto plugin = std::find_if(plugins_.begin(), plugins_.end(), [&](const Plugin& p) { return p.id == id; });
  if (plugin == plugins_.end()) return base::fail("plugin " + std::string(id) + " not found");
  // The plugin pointer points into plugins_.
  return Admission{&*plugin, std::move(*admitted)};
}

void App::run(Admission admission, std::string name, std::shared_ptr<const Json> args, CallOrigin origin,
              std::shared_ptr<ChannelHost> channels, Responder responder) const {
  // Checked again because run is also called later, with an admission made earlier.
  if (core_->shut_down) return responder.reject(std::string(app_has_shut_down));
  if (!admission.plugin) {
    auto not_found = "Command " + name + " not found";
    bool handled = invoke_handler_(
        Invocation(std::move(name), std::move(args), std::move(origin), handle_, std::move(channels), responder));
    if (!handled) responder.reject(std::move(not_found));
    return;
  }
  // Built before name is moved. It holds only the command part, so "plugin:path|nope" is refused
  // as "Command nope not found", while an application-level name is quoted whole.
  auto not_found = "Command " + std::string(plugin_command(name).second) + " not found";
  const auto& handler = admission.plugin->invoke_handler;
  // A plugin with no invoke handler counts as not handling the call.
  bool handled = handler && handler(Invocation(std::move(name), std::move(args), std::move(origin), handle_,
                                               std::move(channels), responder, std::move(admission.scopes)));
  if (!handled) responder.reject(std::move(not_found));
}

}  // namespace shell
