#include "bridge_session.hpp"

#include <openssl/evp.h>

#include <condition_variable>
#include <initializer_list>
#include <map>
#include <mutex>
#include <unordered_map>

#include "shell/local_origin.hpp"
#include "shell/page_call.hpp"

namespace bridge {

using shell::Json;

// Standard output: one whole line per write, and nothing once closed.
class BridgeOutput {
 public:
  explicit BridgeOutput(std::FILE* out) : out_(out) {}

  // Writes the parts as one line.
  void write(std::initializer_list<std::string_view> parts) {
    std::lock_guard lock(lock_);
    if (!out_) return;
    for (auto part : parts) std::fwrite(part.data(), 1, part.size(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
  }
  void close() {
    std::lock_guard lock(lock_);
    out_ = nullptr;
  }

 private:
  std::mutex lock_;
  std::FILE* out_;
};

// The calls whose answer line is still to come, numbered by arrival. Each
// gets exactly one line: its answer, or its rejection when the session closes
// first.
class BridgeCalls {
 public:
  explicit BridgeCalls(std::shared_ptr<BridgeOutput> out) : out_(std::move(out)) {}

  // `prefix` is the line's start up to the answer: {"id":ID
  std::uint64_t open(std::string prefix) {
    std::lock_guard lock(lock_);
    open_.emplace(++last_, std::move(prefix));
    return last_;
  }

  // Held while writing, so that a call counts as answered only once its line is out.
  void answer(std::uint64_t call, const shell::TextAnswer& answer) {
    std::lock_guard lock(lock_);
    auto entry = open_.extract(call);
    if (entry.empty()) return;
    write(entry.mapped(), answer);
    if (open_.empty()) answered_.notify_all();
  }

  bool wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(lock_);
    return answered_.wait_for(lock, timeout, [this] { return open_.empty(); });
  }

  // Rejects the open calls with `text`, in arrival order, and writes nothing more.
  void close(std::string_view text) {
    std::lock_guard lock(lock_);
    for (const auto& [call, prefix] : open_) write(prefix, base::fail(std::string(text)));
    open_.clear();
    answered_.notify_all();
    out_->close();
  }

 private:
  void write(const std::string& prefix, const shell::TextAnswer& answer) {
    if (answer)
      out_->write({prefix, ",\"ok\":", answer->text(), "}"});
    else
      out_->write({prefix, ",\"err\":", shell::dump_compact(Json(answer.error())), "}"});
  }

  std::shared_ptr<BridgeOutput> out_;
  std::mutex lock_;
  std::condition_variable answered_;
  std::map<std::uint64_t, std::string> open_;
  std::uint64_t last_ = 0;
};

// The page side of the bridge's channels: a channel exists from its creation
// line until its drop line; messages to any other id are refused.
class BridgeChannels final : public shell::ChannelHost {
 public:
  explicit BridgeChannels(std::shared_ptr<BridgeOutput> out) : out_(std::move(out)) {}

  void create(std::uint32_t id) {
    std::lock_guard lock(lock_);
    open_[id] = true;
  }
  void drop(std::uint32_t id) {
    std::lock_guard lock(lock_);
    open_.erase(id);
  }

  base::Status deliver(std::uint32_t id, std::string json_text) override {
    // Held while writing, so each channel's messages leave in send order.
    std::lock_guard lock(lock_);
    if (!open_.contains(id)) return base::fail("channel " + std::to_string(id) + " is closed");
    out_->write({"{\"channel\":", std::to_string(id), ",\"message\":", json_text, "}"});
    return {};
  }

 private:
  std::shared_ptr<BridgeOutput> out_;
  std::mutex lock_;
  std::unordered_map<std::uint32_t, bool> open_;
};

namespace {

std::string text_field(const Json& request, const char* key, std::string_view fallback) {
  auto it = request.find(key);
  if (it != request.end() && it->is_string()) return it->get<std::string>();
  return std::string(fallback);
}

std::string error_line(std::string_view text) { return "{\"error\":" + shell::dump_compact(Json(text)) + "}"; }

std::string base64(std::string_view bytes) {
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                               reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

}  // namespace

BridgeSession::BridgeSession(std::unique_ptr<shell::App> app, std::FILE* out,
                             std::shared_ptr<const shell::LocalOriginServer> local)
    : app_(std::move(app)),
      out_(std::make_shared<BridgeOutput>(out)),
      calls_(std::make_shared<BridgeCalls>(out_)),
      channels_(std::make_shared<BridgeChannels>(out_)),
      local_(std::move(local)) {}

BridgeSession::~BridgeSession() { shutdown(); }

void BridgeSession::shutdown() {
  if (app_) (void)app_->shutdown();
  // What the shut-down has not answered is held where it cannot reach.
  calls_->close(shell::unanswered_call);
}

void BridgeSession::write_line(const std::string& line) { out_->write({line}); }

void BridgeSession::handle_line(std::string_view line) {
  if (line.find_first_not_of(" \t\r") == std::string_view::npos) return;
  auto parsed = shell::parse_page_json(line);
  if (!parsed) return write_line(error_line(parsed.error()));
  Json request = std::move(*parsed);
  if (!request.is_object()) return write_line(error_line("expected an object"));

  if (request.contains("cmd")) return invoke(request);
  if (auto local = request.find("local"); local != request.end()) return serve_local(*local);

  for (const char* key : {"channel", "drop"}) {
    auto it = request.find(key);
    if (it == request.end()) continue;
    auto id = shell::read_json<std::uint32_t>(*it);
    if (!id) return write_line(error_line(std::string(key) + ": " + id.error()));
    if (std::string_view(key) == "channel") {
      channels_->create(*id);
      return write_line("{\"channel\":" + std::to_string(*id) + ",\"created\":true}");
    }
    channels_->drop(*id);
    return write_line("{\"drop\":" + std::to_string(*id) + ",\"dropped\":true}");
  }
  write_line(error_line("expected \"cmd\", \"channel\", \"drop\" or \"local\""));
}

void BridgeSession::invoke(const Json& request) {
  // The line stands for the top-level page at `url`, which the grants then check.
  shell::CallOrigin origin{text_field(request, "window", "main"), text_field(request, "webview", "main"),
                           text_field(request, "url", shell::local_index_page)};
  auto call = shell::read_parsed_page_call(request, {true, std::move(origin)});
  if (!call) return write_line(error_line(call.error()));
  Json id = request.value("id", Json());
  const auto number = calls_->open("{\"id\":" + shell::dump_compact(id));
  // Answers come as JSON text, which goes into the line as it stands.
  app_->invoke(std::move(call->name), std::move(call->args), std::move(call->origin), channels_,
               [calls = calls_, number](shell::TextAnswer answer) { calls->answer(number, answer); });
}

// {"local":PATH,"status":200,"headers":{...},"body":BASE64}, or the status and
// the error text; headers keep the server's order.
void BridgeSession::serve_local(const Json& path) {
  if (!path.is_string()) return write_line(error_line("\"local\" must be a string"));
  if (!local_) return write_line(error_line("no local origin"));
  auto response = local_->serve(path.get<std::string>());
  std::string line = "{\"local\":" + shell::dump_compact(path) + ",\"status\":" + std::to_string(response.status);
  if (response.status != 200) return write_line(line + ",\"error\":" + shell::dump_compact(Json(response.body)) + "}");
  line += ",\"headers\":{";
  for (std::size_t i = 0; i < response.headers.size(); ++i) {
    if (i > 0) line += ',';
    line += shell::dump_compact(Json(response.headers[i].first)) + ":" +
            shell::dump_compact(Json(response.headers[i].second));
  }
  write_line(line + "},\"body\":\"" + base64(response.body) + "\"}");
}

bool BridgeSession::wait_for_answers(std::chrono::milliseconds timeout) { return calls_->wait(timeout); }

}  // namespace bridge
