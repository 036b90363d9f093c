#include "page_bridge.hpp"

#include "desktop.hpp"
#include "embedded/bridge_js.hpp"
#include "embedded/frame_guard_js.hpp"
#include "embedded/page_api_js.hpp"
#include "shell/page_call.hpp"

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

// Answers `reply` with `text` as a string of `context`. The text goes as
// soon as the string no longer needs it: before WebKit copies the string
// again for the page's process.
void return_text(WebKitScriptMessageReply* reply, JSCContext* context, JsonText text) {
  auto* owned = new JsonText(std::move(text));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->text().data(), owned->text().size(), [](gpointer held) { delete static_cast<JsonText*>(held); }, owned);
  JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
  g_bytes_unref(bytes);
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* window = static_cast<DesktopWindow*>(data);
  if (!jsc_value_is_string(message)) {
    webkit_script_message_reply_return_error_message(reply, "the bridge message is not text");
    return TRUE;
  }
  // The call moves on in the text it arrived in, which goes once the call is read.
  std::shared_ptr<char> text(jsc_value_to_string(message), g_free);
  auto read = text ? read_bridge_message(text.get()) : std::nullopt;
  if (!read) {
    webkit_script_message_reply_return_error_message(reply, "the bridge message cannot be read");
  } else if (read->next_part) {
    auto part = window->answer_parts->next(read->call);
    if (!part) {
      webkit_script_message_reply_return_error_message(reply, part.error().c_str());
    } else {
      return_text(reply, jsc_value_get_context(message), JsonText(std::move(*part)));
    }
  } else if (read->part) {
    // Taken at once: the bridge sends the next part when this one is answered.
    if (auto held = window->desktop->on_call_part(*window, {text, read->call}); !held) {
      webkit_script_message_reply_return_error_message(reply, held.error().c_str());
    } else {
      JSCValue* taken = jsc_value_new_null(jsc_value_get_context(message));
      webkit_script_message_reply_return_value(reply, taken);
      g_object_unref(taken);
    }
  } else {
    window->desktop->on_page_call(*window, *read, text, reply, jsc_value_get_context(message));
  }
  return TRUE;
}

// A reference of our own on a GObject, dropped on the thread that drops the holder.
template <class T>
std::shared_ptr<T> hold(T* object) {
  return std::shared_ptr<T>(static_cast<T*>(g_object_ref(object)), [](T* held) { g_object_unref(held); });
}

// The page's pending answer. It is answered and let go on the loop's thread:
// the answer step owns it. The answer comes as JSON text, written on the
// thread that answered, so the loop only hands it to WebKit; a long one goes
// in parts, which the page asks for in turn.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context, std::shared_ptr<AnswerParts> parts)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))),
        parts_(std::move(parts)) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void answer(TextAnswer answer) {
    if (!answer) return webkit_script_message_reply_return_error_message(reply_, answer.error().c_str());
    if (parts_->long_answer(*answer)) return return_text(reply_, context_, JsonText(parts_->start(std::move(*answer))));
    return_text(reply_, context_, std::move(*answer));
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::shared_ptr<AnswerParts> parts_;
};

// Hands a batch, or the first part of a long one, to the bridge world's push
// function, which only the bridge's own documents define.
void push_text(WebKitWebView* view, const std::string& batch) {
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
}

// A long batch goes as a long answer does: the page takes its parts in turn,
// so the loop's thread only ever hands over one part.
void push_batch(WebKitWebView* view, AnswerParts& parts, std::string batch) {
  JsonText text(std::move(batch));
  if (parts.long_answer(text)) return push_text(view, parts.start(std::move(text)));
  push_text(view, text.text());
}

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

std::shared_ptr<LoopQueue> gtk_loop_queue() {
  // The idle source holds the queue; the queue's wake only knows it weakly.
  auto self = std::make_shared<std::weak_ptr<LoopQueue>>();
  auto queue = std::make_shared<LoopQueue>([self] {
    auto held = self->lock();
    if (!held) return;
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::shared_ptr<LoopQueue>*>(data))->run();
          return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<LoopQueue>(std::move(held)),
        [](gpointer data) { delete static_cast<std::shared_ptr<LoopQueue>*>(data); });
  });
  *self = queue;
  return queue;
}

std::shared_ptr<PageDocument> view_document(WebKitWebView* view, std::shared_ptr<LoopScheduler> loop,
                                            std::shared_ptr<AnswerParts> parts) {
  return std::make_shared<PageDocument>(std::move(loop), [view = hold(view), parts = std::move(parts)](std::string batch) {
    push_batch(view.get(), *parts, std::move(batch));
  });
}

Responder::Sink reply_sink(WebKitScriptMessageReply* reply, JSCContext* context, std::shared_ptr<PageDocument> document,
                           std::shared_ptr<AnswerParts> parts) {
  auto pending = std::make_unique<PendingReply>(reply, context, std::move(parts));
  // The responder calls it once; the pending reply moves into the answer step.
  return [pending = std::shared_ptr<PendingReply>(std::move(pending)), document](TextAnswer answer) mutable {
    document->post_answer(
        [pending = std::move(pending), answer = std::move(answer)]() mutable { pending->answer(std::move(answer)); });
  };
}

}  // namespace shell::webkitgtk
