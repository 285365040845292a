/*
 * Carries command calls from a page to the code that serves them, and sends answers, events and
 * channel data back. on_script_message reads the relay's envelope, checks permission and sizes,
 * and hands the text to the reader, whose result goes through deliver and route to a handler.
 * Answers travel through the call's responder, while events and channel notices run as script in
 * the page. Listeners and queued channel data live in the shared WebEngine, keyed by window label,
 * each map under its own mutex, and forget_page drops a window's entries.
 */
#include "platform/webview/ipc.h"

#include <webkit2/webkit2.h>

#include <atomic>
#include <optional>

#include "platform/core/acl.h"
#include "platform/core/app.h"
#include "platform/webview/call_admission.h"
#include "platform/webview/call_reader.h"
#include "platform/webview/call_text.h"
#include "platform/webview/channel.h"
#include "platform/webview/command_args.h"
#include "platform/webview/engine.h"
#include "platform/webview/invoke.h"
#include "platform/webview/page_api.h"
#include "platform/webview/window.h"

namespace platform {

namespace {

std::string not_found(std::string_view command) {
    return "Command " + std::string(command) + " not found";
}

// Answers through WebKit's reply object, on the GUI thread, once.
class ScriptReply final : public Responder {
  public:
    // Takes its own references to the reply and the script context, because a command may answer
    // long after the signal handler that received them has returned.
    ScriptReply(App& app, WebKitScriptMessageReply* reply, JSCContext* js, uint64_t id)
        : app_(app),
          reply_(webkit_script_message_reply_ref(reply)),
          js_(JSC_CONTEXT(g_object_ref(js))),
          id_(id) {}
    ~ScriptReply() override {
        // A call dropped without an answer is still answered here, so the page's promise does not
        // hang. The exchange makes the first of resolve, reject and destructor win, even across
        // threads.
        if (!done_.exchange(true)) send(envelope(false, json::quote("command was not answered")));
        auto* reply = reply_;
        auto* js = js_;
        // The last references are given up on the GUI thread, in a task posted after any answer.
        // The pointers are copied to locals because this object is gone when the task runs.
        app_.post([reply, js] {
            webkit_script_message_reply_unref(reply);
            g_object_unref(js);
        });
    }
    void resolve(std::string json_text) override {
        if (!done_.exchange(true)) send(envelope(true, json_text));
    }
    void reject(std::string error) override {
        if (!done_.exchange(true)) send(envelope(false, json::quote(error)));
    }

  private:
    // The body must already be JSON text, which is why errors are quoted before they get here.
    // Call 7 resolved with null gives {"id":7,"ok":true,"value":null}.
    std::string envelope(bool ok, const std::string& body) const {
        return "{\"id\":" + std::to_string(id_) +
               (ok ? ",\"ok\":true,\"value\":" : ",\"ok\":false,\"error\":") + body + "}";
    }
    void send(std::string text) {
        // The posted task holds references of its own, since this object may be destroyed before
        // the task runs; the task releases them once the reply is sent.
        auto* reply = webkit_script_message_reply_ref(reply_);
        auto* js = JSC_CONTEXT(g_object_ref(js_));
        app_.post([reply, js, text = std::move(text)] {
            JSCValue* value = jsc_value_new_string(js, text.c_str());
            webkit_script_message_reply_return_value(reply, value);
            g_object_unref(value);
            webkit_script_message_reply_unref(reply);
            g_object_unref(js);
        });
    }
    App& app_;
    WebKitScriptMessageReply* reply_;
    JSCContext* js_;
    uint64_t id_;
    std::atomic<bool> done_{false};
};

// A target is either the label itself, as "main", or an object that holds it, as {"label":"main"}.
// Anything else gives an empty label.
std::string label_of_target(const json::Value* target) {
    if (!target) return {};
    if (target->is_string()) return target->s;
    if (target->is_object())
        if (auto* label = target->find("label"); label && label->is_string()) return label->s;
    return {};
}

Result<uint32_t> arg_u32(const Invoke& call, std::string_view key) {
    return arg<uint32_t>(call.body, call.command, key, json::as_u32);
}

// The framework's event commands: listen, unlisten, emit, emit_to.
void handle_event_command(App& app, Invoke& call, std::string_view name) {
    auto& in = web_engine(app);
    const std::string& label = call.window->label();
    // Arguments are read with the same rules, and the same messages, as every command's.
    auto event = arg_string(call, "event");
    if (!event) return call.reject(event.error());
    if (name == "listen") {
        auto handler = arg_u32(call, "handler");
        if (!handler) return call.reject(handler.error());
        // The handler number serves as both the page's callback id and the listener's id, so the
        // answer sent back here is what unlisten later expects as eventId.
        std::lock_guard lock(in.listeners_mu);
        in.listeners[label].emplace(*event, *handler);
        return call.resolve(std::to_string(*handler));
    }
    if (name == "unlisten") {
        auto id = arg_u32(call, "eventId");
        if (!id) return call.reject(id.error());
        std::lock_guard lock(in.listeners_mu);
        auto& mine = in.listeners[label];
        // Removes the entries where both event and id match, so the same id registered for another
        // event stays. The answer is null even when nothing matched.
        for (auto it = mine.begin(); it != mine.end();) {
            it = it->first == *event && it->second == *id ? mine.erase(it) : std::next(it);
        }
        return call.resolve("null");
    }
    if (name == "emit" || name == "emit_to") {
        // A missing payload becomes JSON null instead of an error, because it is looked up
        // directly and not through the argument readers.
        auto* payload = call.body.json.find("payload");
        std::string text = payload ? json::write(*payload) : "null";
        if (name == "emit")
            app.emit(*event, text);
        else
            app.emit_to(label_of_target(call.body.json.find("target")), *event, text);
        return call.resolve("null");
    }
    // An unknown event command gets here only with a readable event argument; without one it has
    // already been rejected with the argument's error.
    call.reject(not_found(call.command));
}

void handle_channel_fetch(App& app, Invoke& call) {
    // Asked by the page API itself whenever a channel has data: an id it does not hold finds
    // nothing.
    const json::Value* id = call.body.json.find("id");
    std::vector<std::string> items;
    // An id that is missing or no unsigned integer is not an error: the items stay empty and the
    // page receives [].
    if (id && id->kind == json::Value::Kind::UInt) {
        auto& in = web_engine(app);
        std::lock_guard lock(in.channels_mu);
        auto it = in.channel_data.find({call.window->label(), id->u});
        if (it != in.channel_data.end()) {
            // Taken out and erased under one lock, so each queued item is handed over once. Items
            // sent later start a new entry and a new notice.
            items = std::move(it->second);
            in.channel_data.erase(it);
        }
    }
    std::string out = "[";
    // Each item is already JSON text, so joining them with commas makes a valid array: 1 and
    // {"a":2} become [1,{"a":2}].
    for (size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
    call.resolve(out + "]");
}

// Picks the receiver by the command's form: the channel fetch first, then "plugin:NAME|COMMAND",
// then the application's own handler. Whatever nobody takes is rejected as not found.
void route(App& app, Invoke& call) {
    const std::string& cmd = call.command;
    if (cmd == acl::channel_fetch_command) return handle_channel_fetch(app, call);
    if (cmd.rfind("plugin:", 0) == 0) {
        auto bar = cmd.find('|');
        if (bar == std::string::npos) return call.reject(not_found(cmd));
        // For "plugin:event|listen" the bar is at 12, so the plugin is the 5 characters from 7,
        // "event", and the name is "listen".
        std::string_view plugin = std::string_view(cmd).substr(7, bar - 7);
        std::string_view name = std::string_view(cmd).substr(bar + 1);
        if (plugin == "event") return handle_event_command(app, call, name);
        // A facility that returns false has not taken the command, and the search goes on. One
        // that returns true is responsible for answering.
        for (auto& f : app.facilities())
            if (f->name() == plugin && f->handle(call, name)) return;
        return call.reject(not_found(cmd));
    }
    auto& handler = app.invoke_handler();
    if (!handler || !handler(call)) call.reject(not_found(cmd));
}

// What reading a call gave, handed to the command it names.
void deliver(App& app, Invoke& call, Result<CallText> read) {
    if (!read) return call.reject(read.error());
    call.body = std::move(read->body);
    route(app, call);
}

// What the message handler needs, one per content manager. The window is held weakly so that the
// signal connection does not keep it alive. app must stay declared before reader, whose
// initializer uses it.
struct Sender {
    App* app;
    std::weak_ptr<Window> window;
    CallReader reader{*app, [app = app](Invoke& call, Result<CallText> read) {
                          deliver(*app, call, std::move(read));
                      }};
};

// A property of the relay's envelope; null when absent.
JSCValue* property(JSCValue* object, const char* name) {
    return jsc_value_object_get_property(object, name);
}

// Gives nothing when the property is absent, no string, or longer than max bytes of UTF-8. The
// length comes from the byte buffer, so a zero byte inside the text does not cut it short.
std::optional<std::string> string_property(JSCValue* object, const char* name, size_t max) {
    JSCValue* v = property(object, name);
    std::optional<std::string> out;
    if (v && jsc_value_is_string(v)) {
        GBytes* bytes = jsc_value_to_string_as_bytes(v);
        gsize size = 0;
        const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        if (size <= max) out.emplace(data ? data : "", size);
        g_bytes_unref(bytes);
    }
    if (v) g_object_unref(v);
    return out;
}

// The call's text, kept in the engine's own UTF-8 copy rather than copied again.
std::optional<RelayedText> text_property(JSCValue* object, const char* name) {
    JSCValue* v = property(object, name);
    std::optional<RelayedText> out;
    if (v && jsc_value_is_string(v)) {
        GBytes* bytes = jsc_value_to_string_as_bytes(v);
        gsize size = 0;
        const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        // The shared pointer takes over the GBytes reference and releases it with the last copy;
        // the view beside it is valid just as long.
        out.emplace(RelayedText{std::shared_ptr<const void>(bytes, g_bytes_unref),
                                std::string_view(data ? data : "", size)});
    }
    if (v) g_object_unref(v);
    return out;
}

std::optional<uint64_t> count_property(JSCValue* object, const char* name) {
    JSCValue* v = property(object, name);
    std::optional<uint64_t> out;
    if (v && jsc_value_is_number(v)) out = envelope_count(jsc_value_to_double(v));
    if (v) g_object_unref(v);
    return out;
}

// The relay's envelope: the document's address, the call's id and command as the relay read
// them, the call text's length, and the text itself. The check needs only the first three, so
// a call that it refuses costs no more than reading them; the text is read only after it.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
    auto* sender = static_cast<Sender*>(data);
    auto window = sender->window.lock();
    // A message for a window that is gone, or one that is no object, is left unhandled.
    if (!window || !jsc_value_is_object(value)) return FALSE;
    constexpr size_t max_name = 1024;
    auto href = string_property(value, "href", max_call_size);
    auto id = count_property(value, "id");
    auto cmd = string_property(value, "cmd", max_name);
    auto size = count_property(value, "size");
    if (!href || !id || !cmd || !size) return FALSE;

    Invoke call;
    call.app = sender->app;
    call.window = window;
    call.command = std::move(*cmd);
    call.page_url = std::move(*href);
    // Made before the permission check, so that a refusal already has a way to reach the page.
    call.responder =
        std::make_shared<ScriptReply>(*sender->app, reply, jsc_value_get_context(value), *id);

    const auto& tables = sender->app->context().acl;
    if (!acl::check(tables, {call.command, window->label(), window->label(), call.page_url})) {
        call.reject(acl::refusal(call.command));
        return TRUE;
    }
    // The length the relay declared is judged before the text is fetched, so a call that is too
    // big is refused without converting its text to UTF-8.
    const CallEnvelope envelope{*id, call.command, *size};
    if (auto checked = check_envelope(envelope); !checked) {
        call.reject(checked.error());
        return TRUE;
    }
    // Text the relay counted in UTF-16 units can take more bytes as UTF-8: counted again
    // when it is read.
    auto text = text_property(value, "call");
    if (!text) return FALSE;
    // From here the reader owns the call; its result comes back through Sender's callback to
    // deliver.
    sender->reader.read(std::move(call), *id, *size, std::move(*text));
    return TRUE;
}

}  // namespace

void attach_ipc(App& app, Window& window, WebKitUserContentManager* manager) {
    // Each mark has to occur in the relay script: for one that is missing, find returns npos and
    // replace throws std::out_of_range. One occurrence of each is replaced.
    std::string source(relay_script());
    for (auto [mark, value] : {std::pair{std::string_view("__MAX_CALL_SIZE__"), max_call_size},
                               {"__MAX_CALLS_IN_FLIGHT__", max_calls_in_flight},
                               {"__MAX_BYTES_IN_FLIGHT__", size_t(max_bytes_in_flight)}})
        source.replace(source.find(mark), mark.size(), std::to_string(value));
    WebKitUserScript* relay = webkit_user_script_new_for_world(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, ipc_world, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, relay);
    webkit_user_script_unref(relay);

    webkit_user_content_manager_register_script_message_handler_with_reply(manager, ipc_world,
                                                                           ipc_world);
    // Owned by the signal connection: the destroy function deletes it when the handler is
    // disconnected or the manager is finalized.
    auto* sender = new Sender{&app, window.weak_from_this()};
    g_signal_connect_data(
        manager, "script-message-with-reply-received::__shell_ipc__", G_CALLBACK(on_script_message),
        sender, [](gpointer data, GClosure*) { delete static_cast<Sender*>(data); },
        GConnectFlags(0));
}

void forget_page(App& app, const Window& window) {
    // Runs when a new document commits and when the web process ends. The two locks are taken one
    // after the other and never together, so no lock order has to be kept.
    auto& in = web_engine(app);
    {
        std::lock_guard lock(in.listeners_mu);
        in.listeners.erase(window.label());
    }
    std::lock_guard lock(in.channels_mu);
    std::erase_if(in.channel_data, [&](auto& kv) { return kv.first.first == window.label(); });
}

void emit_event(App& app, Window& window, std::string_view event, const std::string& payload_json) {
    WebEngine* engine = find_web_engine(app);
    if (!engine) return;
    auto& in = *engine;
    // The ids are copied under the lock and the scripts run after it is released, so eval can run
    // and listeners can change without this mutex being held.
    std::vector<uint64_t> handlers;
    {
        std::lock_guard lock(in.listeners_mu);
        auto it = in.listeners.find(window.label());
        if (it == in.listeners.end()) return;
        auto [from, to] = it->second.equal_range(std::string(event));
        for (auto i = from; i != to; ++i) handlers.push_back(i->second);
    }
    std::string name = json::quote(event);
    for (uint64_t h : handlers) {
        // The payload goes into the script as it stands, so it must be valid JSON; the event name
        // is quoted. Listener 5 of event "x" with payload null runs
        // __callback(5,{event:"x",id:5,payload:null}). The guard before it skips pages that lack
        // the API object.
        window.eval("window.__SHELL__&&window.__SHELL__.__callback(" + std::to_string(h) +
                    ",{event:" + name + ",id:" + std::to_string(h) + ",payload:" + payload_json +
                    "})");
    }
}

void Channel::send(std::string json_text) {
    WebEngine* engine = find_web_engine(window_->app());
    if (!engine) return;
    auto& in = *engine;
    {
        std::lock_guard lock(in.channels_mu);
        // Queued before the page is told, so that the fetch this notice triggers finds the item.
        // The notice carries the id alone; the data goes out through handle_channel_fetch.
        in.channel_data[{window_->label(), id_}].push_back(std::move(json_text));
    }
    window_->eval("window.__SHELL__&&window.__SHELL__.__callback(" + std::to_string(id_) + ")");
}

void App::emit(std::string_view event, const std::string& payload_json) {
    // windows() returns a copy of the list, so a window may close or open while the event goes
    // round.
    for (auto& w : windows()) emit_event(*this, *w, event, payload_json);
}

void App::emit_to(std::string_view label, std::string_view event, const std::string& payload_json) {
    if (auto w = window(label)) emit_event(*this, *w, event, payload_json);
}

Result<Channel> read_channel(const Invoke& call, std::string_view key) {
    auto v = arg_value(call.body, call.command, key);
    if (!v) return Error{v.error()};
    constexpr std::string_view prefix = "__CHANNEL__:";
    const json::Value& ref = **v;
    // "__CHANNEL__:42" leaves "42". A value without the prefix leaves nothing and fails the test
    // below.
    std::string_view digits;
    if (ref.is_string() && ref.s.rfind(prefix, 0) == 0)
        digits = std::string_view(ref.s).substr(prefix.size());
    // At most 15 digits keep the id under 10^15, which fits uint64_t and is exact as a JavaScript
    // number, so stoull cannot overflow. Checking for digits also keeps out the signs and spaces
    // that stoull would accept.
    bool numeric = !digits.empty() && digits.size() < 16 &&
                   digits.find_first_not_of("0123456789") == std::string_view::npos;
    if (!numeric)
        return err(
            arg_error(call.command, key,
                      "invalid channel value, expected a string in the form `__CHANNEL__:ID`"));
    return Channel(call.window, std::stoull(std::string(digits)));
}

}  // namespace platform
