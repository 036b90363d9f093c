#pragma once
// The shell's modules on their own, called as a page calls them.

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "shell/app.hpp"
#include "shell/modules/modules.hpp"

namespace module_test {

inline std::unique_ptr<shell::App> modules_app(shell::modules::ModuleOptions options) {
  shell::Builder builder;
  builder.core_modules(shell::modules::core_modules(std::move(options)));
  return std::move(*std::move(builder).build(std::make_shared<shell::AllowAll>(), 2));
}

// Starts a call; its answer arrives on the future.
inline std::future<shell::Answer> start_call(shell::App& app, const std::string& name, shell::Json args) {
  auto answer = std::make_shared<std::promise<shell::Answer>>();
  auto future = answer->get_future();
  app.invoke(name, std::move(args), {"main", "main", "quillora://localhost/"}, nullptr,
             [answer](shell::Answer a) { answer->set_value(std::move(a)); });
  return future;
}

// The answer, or none when it has not come within `timeout`.
inline std::optional<shell::Answer> call(shell::App& app, const std::string& name, shell::Json args,
                                         std::chrono::seconds timeout = std::chrono::seconds(20)) {
  auto future = start_call(app, name, std::move(args));
  if (future.wait_for(timeout) != std::future_status::ready) return std::nullopt;
  return future.get();
}

}  // namespace module_test
