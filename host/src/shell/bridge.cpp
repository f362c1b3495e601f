#include "shell/bridge.h"

#include <cassert>
#include <memory>
#include <string>
#include <thread>

#include "origin.h"
#include "owner_reply.h"
#include "shell/gobject_ptr.h"
#include "shell/ui_thread.h"

namespace glimra {
namespace {

constexpr const char* kChannel = "glimra";

// Arguments cross as JSON text so that the host sees exactly what
// JSON.stringify makes of them (absent members stay absent), and answers
// come back as JSON text, parsed here: the web view's own conversion of a
// reply value shuffles object keys and costs ten times the command itself
// on large answers. A string answer that needs no parsing (a file's text)
// comes as the one member of an object. A rejection arrives as an Error;
// the page expects the plain string back.
constexpr const char* kBridgeScript = R"JS((() => {
  'use strict';
  const channel = window.webkit.messageHandlers.glimra;
  const post = channel.postMessage.bind(channel);
  const plain = (e) => (e !== null && typeof e === 'object' && 'message' in e ? String(e.message) : String(e));
  function invoke(command, args) {
    let payload;
    try {
      payload = { command: String(command), args: JSON.stringify(args === undefined ? {} : args) };
    } catch (e) {
      return Promise.reject(plain(e));
    }
    return post(payload).then(
      (answer) => (typeof answer === 'string' ? JSON.parse(answer) : answer.text),
      (e) => { throw plain(e); });
  }
  // Events the host sends unasked; the host calls __glimraHostEvent.
  const listeners = new Set();
  const events = Object.freeze({
    subscribe(listener) {
      if (typeof listener !== 'function') throw new TypeError('an event listener must be a function');
      listeners.add(listener);
      return () => { listeners.delete(listener); };
    },
  });
  function deliver(text) {
    let event;
    try { event = JSON.parse(text); } catch (e) { return; }
    for (const listener of Array.from(listeners)) {
      try { listener(event.type, event.payload); } catch (e) { console.error(e); }
    }
  }
  const host = Object.freeze({ core: Object.freeze({ invoke }), events });
  Object.defineProperty(window, '__HOST__', { value: host, enumerable: false, configurable: false, writable: false });
  Object.defineProperty(window, '__glimraHostEvent', { value: deliver, enumerable: false, configurable: false, writable: false });
})();)JS";

struct BridgeData {
  WebKitWebView* view;
  const Dispatcher* dispatcher;
};

std::string string_property(JSCValue* object, const char* name) {
  GObjectPtr<JSCValue> v(jsc_value_object_get_property(object, name));
  if (!v || !jsc_value_is_string(v.get())) return {};
  GCharPtr s(jsc_value_to_string(v.get()));
  return s ? s.get() : "";
}

std::thread::id ui_thread;

// Keeps the reply and its JavaScript context alive until the answer is sent.
// Both are WebKit's and may only be released on the UI thread.
struct PendingReply {
  PendingReply() = default;
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() { assert(std::this_thread::get_id() == ui_thread); }

  ReplyPtr reply;
  GObjectPtr<JSCContext> context;
};

// The answer becomes a string from its bytes, which take the text over:
// jsc_value_new_string decodes the same UTF-8 about twenty times slower
// (~25 ms against ~1.5 ms per MiB here).
void send(PendingReply& pending, Result<JsonText> result) {
  if (!result) {
    webkit_script_message_reply_return_error_message(pending.reply.get(), result.error().c_str());
    return;
  }
  auto text = std::make_unique<std::string>(std::move(result->text));
  const void* data = text->data();
  const std::size_t size = text->size();
  GBytes* bytes = g_bytes_new_with_free_func(
      data, size, [](gpointer owned) { delete static_cast<std::string*>(owned); }, text.release());
  GObjectPtr<JSCValue> value(jsc_value_new_string_from_bytes(pending.context.get(), bytes));
  g_bytes_unref(bytes);
  if (result->plain_string) {
    GObjectPtr<JSCValue> holder(jsc_value_new_object(pending.context.get(), nullptr, nullptr));
    jsc_value_object_set_property(holder.get(), "text", value.get());
    webkit_script_message_reply_return_value(pending.reply.get(), holder.get());
    return;
  }
  webkit_script_message_reply_return_value(pending.reply.get(), value.get());
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto* bridge = static_cast<BridgeData*>(data);
  auto pending = std::make_shared<PendingReply>();
  pending->reply.reset(webkit_script_message_reply_ref(reply));
  pending->context.reset(JSC_CONTEXT(g_object_ref(jsc_value_get_context(message))));

  // The channel exists for whatever the view shows; answer only our page.
  const char* uri = webkit_web_view_get_uri(bridge->view);
  if (!uri || !is_app_origin(uri)) {
    send(*pending, fail("requests are only accepted from the app's own page"));
    return TRUE;
  }
  if (!jsc_value_is_object(message)) {
    send(*pending, fail("malformed request"));
    return TRUE;
  }
  const std::string command = string_property(message, "command");
  // Task answers come from a worker; WebKit is only touched on the UI thread.
  bridge->dispatcher->dispatch_text(command, string_property(message, "args"),
                                    reply_on_owner(std::move(pending), run_on_ui_thread, send));
  return TRUE;
}

}  // namespace

void install_bridge(WebKitUserContentManager* manager, WebKitWebView* view, const Dispatcher& dispatcher) {
  ui_thread = std::this_thread::get_id();
  const std::string origin = std::string(kAppScheme) + "://" + std::string(kAppHost) + "/*";
  const char* allow[] = {origin.c_str(), nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);

  // Lives as long as the view and its manager, i.e. the process.
  auto* data = std::make_unique<BridgeData>(BridgeData{view, &dispatcher}).release();
  g_signal_connect_data(
      manager, (std::string("script-message-with-reply-received::") + kChannel).c_str(),
      G_CALLBACK(on_message), data, [](gpointer d, GClosure*) { delete static_cast<BridgeData*>(d); },
      GConnectFlags(0));
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kChannel, nullptr);
}

}  // namespace glimra
