#pragma once
// Calling a plug-in command in-process the way the page does.

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "shell/app.hpp"
#include "shell/json.hpp"

namespace capture_testing {

// The answer of "plugin:PLUGIN|COMMAND": the value or the failure text.
inline shell::Answer invoke_command(shell::App& app, const std::shared_ptr<shell::ChannelHost>& host,
                                    const std::string& plugin, const std::string& command, shell::Json args,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  auto answer = std::make_shared<std::promise<shell::Answer>>();
  auto future = answer->get_future();
  app.invoke("plugin:" + plugin + "|" + command, std::move(args), {}, host,
             [answer](shell::Answer a) { answer->set_value(std::move(a)); });
  if (future.wait_for(timeout) != std::future_status::ready) return base::fail("no answer to " + command);
  return future.get();
}

// The same answer as the page bridge prints it: {"ok":value} or {"err":text}.
inline shell::Json page_answer(const shell::Answer& answer) {
  return answer ? shell::Json{{"ok", *answer}} : shell::Json{{"err", answer.error()}};
}

}  // namespace capture_testing
