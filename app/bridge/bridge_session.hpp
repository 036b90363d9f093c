#pragma once
// A page driven from JSON lines: each input line is a command call, a channel
// creation or drop, or a request to the local origin, and every answer and
// channel message is one output line.

#include <condition_variable>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "shell/app.hpp"
#include "shell/local_origin.hpp"

namespace bridge {

class BridgeChannels;

class BridgeSession {
 public:
  // Lines are written to `out`, each with one write. `local` answers "local"
  // lines; without it they are refused.
  BridgeSession(std::unique_ptr<shell::App> app, std::FILE* out,
                std::shared_ptr<const shell::LocalOriginServer> local = nullptr);
  ~BridgeSession();

  void handle_line(std::string_view line);

  // Waits until every call has been answered or `timeout` has passed; true when all were.
  bool wait_for_answers(std::chrono::milliseconds timeout);

  // Hands the exit event to the plug-ins, as the window shell does when its loop ends.
  void exit() const { app_->handle_run_event(shell::RunEvent::Exit); }
  // Shuts the application down (see shell::App::shutdown); no line is written after it.
  void shutdown();

 private:
  void invoke(const shell::Json& request);
  void serve_local(const shell::Json& path);
  void write_line(const std::string& line);
  // Writes the parts as one line.
  void write_parts(std::initializer_list<std::string_view> parts);

  std::unique_ptr<shell::App> app_;
  std::FILE* out_;
  std::mutex write_lock_;
  std::shared_ptr<BridgeChannels> channels_;
  std::shared_ptr<const shell::LocalOriginServer> local_;

  std::mutex pending_lock_;
  std::condition_variable answered_;
  std::size_t pending_ = 0;
};

}  // namespace bridge
