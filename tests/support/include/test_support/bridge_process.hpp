#pragma once
// The page bridge as a child process, driven the way a page drives the shell.

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/authority.hpp"
#include "shell/json.hpp"
#include "test_support/subprocess.hpp"

namespace test_support {

// The page bridge executable built beside the tests.
std::string page_bridge_path();

class BridgeProcess {
 public:
  // `options` are page-bridge's command-line options, e.g. {"--trust-ca", path}.
  // Unless `env` sets XDG_CACHE_HOME, the bridge keeps its cache in a private
  // folder removed with this value.
  explicit BridgeProcess(std::vector<std::string> options = {}, std::vector<std::string> env = {});

  // Calls a command and waits for its answer line: {"ok":VALUE} or {"err":TEXT}
  // (the "id" member removed). Messages that arrive meanwhile are kept.
  shell::Json call(const std::string& cmd, const shell::Json& args = shell::Json::object(),
                   const std::optional<shell::CallOrigin>& origin = std::nullopt,
                   std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Sends a call without waiting; its answer is read by `answer(id)`.
  int send_call(const std::string& cmd, const shell::Json& args = shell::Json::object(),
                const std::optional<shell::CallOrigin>& origin = std::nullopt);
  shell::Json answer(int id, std::chrono::milliseconds timeout = std::chrono::seconds(20));

  void create_channel(std::uint32_t id);
  void drop_channel(std::uint32_t id);
  // The next message on channel `id`, or none on time-out.
  std::optional<shell::Json> next_message(std::uint32_t id,
                                          std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Sends a raw input line and returns the next line that is neither an answer
  // nor a channel message (e.g. {"error":...}).
  std::optional<shell::Json> send_raw(const std::string& line,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // Closes standard input and returns the exit status.
  int finish();
  Subprocess& process() { return process_; }

 private:
  bool pump(std::chrono::steady_clock::time_point deadline);

  std::unique_ptr<TempDir> cache_;  // before the process, so it outlives it
  Subprocess process_;
  int next_id_ = 1;
  std::map<int, shell::Json> answers_;
  std::map<std::uint32_t, std::deque<shell::Json>> messages_;
  std::deque<shell::Json> other_;
};

}  // namespace test_support
