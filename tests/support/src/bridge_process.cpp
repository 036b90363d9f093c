/*
 * Runs page-bridge as a child and speaks its line protocol. pump reads one output line at a time
 * and files it in one of three stores: answers by id, messages by channel, or other_ for
 * everything else. Each waiting method pumps until its own store holds what it wants, so lines
 * meant for another waiter are kept, and a test may mix calls and channel reads in any order.
 */
#include "test_support/bridge_process.hpp"

#include <stdexcept>

namespace test_support {

using shell::Json;

std::string page_bridge_path() { return PAGE_BRIDGE_PATH; }

namespace {
std::vector<std::string> with_program(std::vector<std::string> options) {
  options.insert(options.begin(), page_bridge_path());
  return options;
}
// cache_ is filled here, during process_'s initialisation; this works because cache_ is declared
// first and so already exists. A caller-given XDG_CACHE_HOME leaves it null.
std::vector<std::string> with_cache_home(std::vector<std::string> env, std::unique_ptr<TempDir>& cache) {
  for (const auto& entry : env)
    if (entry.starts_with("XDG_CACHE_HOME=")) return env;
  cache = std::make_unique<TempDir>();
  env.push_back("XDG_CACHE_HOME=" + cache->path());
  return env;
}
}  // namespace

BridgeProcess::BridgeProcess(std::vector<std::string> options, std::vector<std::string> env)
    : process_(with_program(std::move(options)), with_cache_home(std::move(env), cache_)) {}

// Files exactly one line and returns false when the deadline has passed or no line came, which
// ends every waiting loop; a non-JSON line throws instead of being dropped.
bool BridgeProcess::pump(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return false;
  auto line = process_.read_line(left);
  if (!line) return false;
  Json value = Json::parse(*line, nullptr, false);
  if (value.is_discarded()) throw std::runtime_error("page-bridge wrote a line that is not JSON: " + *line);
  // Only an integer id with "ok" or "err" counts as an answer: {"id":3,"ok":true} becomes
  // answers_[3] = {"ok":true}, replacing any unread answer of the same id.
  if (value.contains("id") && value["id"].is_number_integer() && (value.contains("ok") || value.contains("err"))) {
    int id = value["id"].get<int>();
    value.erase("id");
    answers_[id] = std::move(value);
  } else if (value.contains("channel") && value.contains("message")) {
    messages_[value["channel"].get<std::uint32_t>()].push_back(std::move(value["message"]));
  } else {
    other_.push_back(std::move(value));
  }
  return true;
}

int BridgeProcess::send_call(const std::string& cmd, const Json& args, const std::optional<shell::CallOrigin>& origin) {
  int id = next_id_++;
  Json request{{"id", id}, {"cmd", cmd}, {"args", args}};
  if (origin) {
    request["window"] = origin->window_label;
    request["webview"] = origin->webview_label;
    request["url"] = origin->url;
  }
  process_.write_line(shell::dump_compact(request));
  return id;
}

// Answers to other ids that arrive meanwhile stay in answers_; extract takes only the matched one
// out.
Json BridgeProcess::answer(int id, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!answers_.contains(id)) {
    if (!pump(deadline)) throw std::runtime_error("no answer from page-bridge for call " + std::to_string(id));
  }
  auto node = answers_.extract(id);
  return std::move(node.mapped());
}

Json BridgeProcess::call(const std::string& cmd, const Json& args, const std::optional<shell::CallOrigin>& origin,
                         std::chrono::milliseconds timeout) {
  return answer(send_call(cmd, args, origin), timeout);
}

void BridgeProcess::create_channel(std::uint32_t id) {
  // The bridge acknowledges creation with a non-answer line; anything but {"created":true} as the
  // next one throws.
  auto created = send_raw(shell::dump_compact(Json{{"channel", id}}));
  if (!created || created->value("created", false) != true)
    throw std::runtime_error("page-bridge did not create channel " + std::to_string(id));
}

void BridgeProcess::drop_channel(std::uint32_t id) {
  auto dropped = send_raw(shell::dump_compact(Json{{"drop", id}}));
  if (!dropped) throw std::runtime_error("page-bridge did not drop channel " + std::to_string(id));
}

std::optional<Json> BridgeProcess::next_message(std::uint32_t id, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // operator[] makes an empty queue for an unseen channel, so waiting before any message arrives
    // is fine.
    auto& queue = messages_[id];
    if (!queue.empty()) {
      Json message = std::move(queue.front());
      queue.pop_front();
      return message;
    }
    if (!pump(deadline)) return std::nullopt;
  }
}

std::optional<Json> BridgeProcess::send_raw(const std::string& line, std::chrono::milliseconds timeout) {
  process_.write_line(line);
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (other_.empty()) {
    if (!pump(deadline)) return std::nullopt;
  }
  Json value = std::move(other_.front());
  other_.pop_front();
  return value;
}

// Closing standard input first lets the bridge reach end of input; wait then blocks with no
// time-out.
int BridgeProcess::finish() {
  process_.close_stdin();
  return process_.wait();
}

}  // namespace test_support
