#include "page_bridge.hpp"

#include "desktop.hpp"
#include "embedded/bridge_js.hpp"
#include "embedded/frame_guard_js.hpp"
#include "embedded/page_api_js.hpp"

namespace shell::webkitgtk {

namespace {

struct AllowList {
  std::vector<std::string> patterns;
  std::vector<const char*> pointers;
  explicit AllowList(const std::vector<std::string>& origins) {
    for (const auto& origin : origins) patterns.push_back(allow_pattern(origin));
    for (const auto& p : patterns) pointers.push_back(p.c_str());
    pointers.push_back(nullptr);
  }
  const char* const* get() const { return pointers.data(); }
};

void add_script(WebKitUserContentManager* manager, const std::string& source, WebKitUserContentInjectedFrames frames,
                const char* world, const AllowList& allow) {
  WebKitUserScript* script =
      world ? webkit_user_script_new_for_world(source.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                               world, allow.get(), nullptr)
            : webkit_user_script_new(source.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow.get(),
                                     nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

std::string string_property(JSCValue* object, const char* name) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  std::string text;
  if (jsc_value_is_string(value)) {
    char* chars = jsc_value_to_string(value);
    text = chars;
    g_free(chars);
  }
  g_object_unref(value);
  return text;
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* window = static_cast<DesktopWindow*>(data);
  if (!jsc_value_is_object(message)) {
    webkit_script_message_reply_return_error_message(reply, "the bridge message is not an object");
    return TRUE;
  }
  JSCValue* stamp = jsc_value_object_get_property(message, "stamp");
  std::string origin, href;
  bool is_top = false;
  if (jsc_value_is_object(stamp)) {
    origin = string_property(stamp, "origin");
    href = string_property(stamp, "href");
    JSCValue* top = jsc_value_object_get_property(stamp, "isTop");
    is_top = jsc_value_is_boolean(top) && jsc_value_to_boolean(top);
    g_object_unref(top);
  }
  g_object_unref(stamp);
  std::string request = string_property(message, "request");
  window->desktop->on_page_call(*window, request, origin, href, is_top, reply, jsc_value_get_context(message));
  return TRUE;
}

// Holds the page's pending answer until the responder answers it (a call
// dropped unanswered is rejected there).
struct ReplyGuard {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  std::atomic<bool> answered{false};

  ReplyGuard(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  ~ReplyGuard() { release(); }

  void post(Answer answer) {
    struct Pending {
      WebKitScriptMessageReply* reply;
      JSCContext* context;
      Answer answer;
    };
    auto* pending = new Pending{reply, context, std::move(answer)};
    reply = nullptr;
    context = nullptr;
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* p = static_cast<Pending*>(data);
          if (p->answer) {
            std::string text = dump_compact(*p->answer);
            JSCValue* value = jsc_value_new_string(p->context, text.c_str());
            webkit_script_message_reply_return_value(p->reply, value);
            g_object_unref(value);
          } else {
            webkit_script_message_reply_return_error_message(p->reply, p->answer.error().c_str());
          }
          return G_SOURCE_REMOVE;
        },
        pending,
        [](gpointer data) {
          auto* p = static_cast<Pending*>(data);
          webkit_script_message_reply_unref(p->reply);
          g_object_unref(p->context);
          delete p;
        });
  }

  void release() {
    if (!reply) return;
    // The last references may go on any thread; GObject reference counts are atomic.
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
};

}  // namespace

WebKitUserContentManager* bridge_content_manager(DesktopWindow& window, const std::vector<std::string>& trusted_origins,
                                                 const std::vector<std::string>& page_scripts) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  AllowList allow(trusted_origins);

  std::string origins = dump_compact(Json(trusted_origins));
  add_script(manager, "const TRUSTED_ORIGINS = " + origins + ";\n" + std::string(embedded::frame_guard_js()),
             WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, guard_world, allow);

  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "quillora", bridge_world);
  g_signal_connect(manager, "script-message-with-reply-received::quillora", G_CALLBACK(on_script_message), &window);
  add_script(manager, std::string(embedded::bridge_js()), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, bridge_world, allow);

  add_script(manager, std::string(embedded::page_api_js()), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, nullptr, allow);
  for (const auto& script : page_scripts)
    add_script(manager, script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, nullptr, allow);
  return manager;
}

Responder::Sink reply_sink(WebKitScriptMessageReply* reply, JSCContext* context) {
  auto guard = std::make_shared<ReplyGuard>(reply, context);
  return [guard](Answer answer) {
    if (!guard->answered.exchange(true)) guard->post(std::move(answer));
  };
}

base::Status ViewChannels::deliver(std::uint32_t id, std::string json_text) {
  std::lock_guard lock(lock_);
  if (closed_) return base::fail("the page of channel " + std::to_string(id) + " is closed");
  if (!queue_.empty()) queue_ += ',';
  queue_ += '[';
  queue_ += std::to_string(id);
  queue_ += ',';
  queue_ += json_text;
  queue_ += ']';
  if (!scheduled_) {
    scheduled_ = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, &ViewChannels::flush, new std::shared_ptr<ViewChannels>(shared_from_this()),
                    [](gpointer data) { delete static_cast<std::shared_ptr<ViewChannels>*>(data); });
  }
  return {};
}

void ViewChannels::on_close(std::function<void()> release) {
  {
    std::lock_guard lock(lock_);
    if (!closed_) {
      releases_.push_back(std::move(release));
      return;
    }
  }
  release();
}

void ViewChannels::close() {
  std::vector<std::function<void()>> releases;
  {
    std::lock_guard lock(lock_);
    closed_ = true;
    view_ = nullptr;
    queue_.clear();
    releases.swap(releases_);
  }
  // Outside the lock: a release may send on another channel of this host, which then fails.
  for (auto& release : releases) release();
}

int ViewChannels::flush(void* data) {
  auto& self = **static_cast<std::shared_ptr<ViewChannels>*>(data);
  std::string batch = "[";
  WebKitWebView* view;
  {
    std::lock_guard lock(self.lock_);
    batch += self.queue_;
    self.queue_.clear();
    self.scheduled_ = false;
    view = self.view_;
  }
  if (!view || batch.size() == 1) return G_SOURCE_REMOVE;
  batch += ']';
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  if (g_utf8_validate(batch.data(), static_cast<gssize>(batch.size()), nullptr)) {
    g_variant_dict_insert(&arguments, "batch", "s", batch.c_str());
  } else {
    char* valid = g_utf8_make_valid(batch.data(), static_cast<gssize>(batch.size()));
    g_variant_dict_insert(&arguments, "batch", "s", valid);
    g_free(valid);
  }
  webkit_web_view_call_async_javascript_function(view, "return __quilloraPush(batch);", -1,
                                                 g_variant_dict_end(&arguments), bridge_world, nullptr, nullptr,
                                                 nullptr, nullptr);
  return G_SOURCE_REMOVE;
}

}  // namespace shell::webkitgtk
