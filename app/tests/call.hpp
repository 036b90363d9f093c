#pragma once
// Calls a command the way a page does and waits for its one answer.

#include <future>
#include <string>

#include "shell/app.hpp"

namespace app_test {

inline shell::Answer call(const shell::App& app, std::string name, shell::CallOrigin origin = {},
                          shell::Json args = shell::Json::object()) {
  std::promise<shell::Answer> answer;
  auto future = answer.get_future();
  app.invoke(std::move(name), std::move(args), std::move(origin), nullptr,
             [&answer](shell::Answer a) { answer.set_value(std::move(a)); });
  return future.get();
}

}  // namespace app_test
