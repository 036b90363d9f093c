#pragma once
// A page driven from JSON lines: each input line is a command call, a channel
// creation or a channel drop, and every answer and channel message is one
// output line.

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "shell/app.hpp"

namespace bridge {

class BridgeChannels;

class BridgeSession {
 public:
  // Lines are written to `out`, each with one write.
  BridgeSession(std::unique_ptr<shell::App> app, std::FILE* out);
  ~BridgeSession();

  void handle_line(std::string_view line);

  // Waits until every call has been answered or `timeout` has passed; true when all were.
  bool wait_for_answers(std::chrono::milliseconds timeout);

  // Shuts the application down (see shell::App::shutdown); no line is written after it.
  void shutdown();

 private:
  void invoke(const shell::Json& request);
  void write_line(const std::string& line);

  std::unique_ptr<shell::App> app_;
  std::FILE* out_;
  std::mutex write_lock_;
  std::shared_ptr<BridgeChannels> channels_;

  std::mutex pending_lock_;
  std::condition_variable answered_;
  std::size_t pending_ = 0;
};

}  // namespace bridge
