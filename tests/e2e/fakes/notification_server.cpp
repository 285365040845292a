/*
 * Answers the desktop notification interface on a test bus and keeps a copy of each Notify call
 * for tests to inspect. BusService delivers method calls on its own thread to on_method, which
 * unpacks a Notify through record, appends it to a shared list and replies with its id. Test
 * threads read that list through calls, wait_call and wait_calls. One mutex guards the list and
 * the id counter, and a condition variable wakes the waiters after each append.
 */
#include "fakes/notification_server.h"

#include <gio/gio.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "fakes/bus_service.h"

namespace e2e {

namespace {

constexpr const char* bus_name = "org.freedesktop.Notifications";
constexpr const char* object_path = "/org/freedesktop/Notifications";

constexpr const char* introspection = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg name="app_name" type="s" direction="in"/>
      <arg name="replaces_id" type="u" direction="in"/>
      <arg name="app_icon" type="s" direction="in"/>
      <arg name="summary" type="s" direction="in"/>
      <arg name="body" type="s" direction="in"/>
      <arg name="actions" type="as" direction="in"/>
      <arg name="hints" type="a{sv}" direction="in"/>
      <arg name="expire_timeout" type="i" direction="in"/>
      <arg name="id" type="u" direction="out"/>
    </method>
    <method name="CloseNotification">
      <arg name="id" type="u" direction="in"/>
    </method>
    <method name="GetCapabilities">
      <arg name="capabilities" type="as" direction="out"/>
    </method>
    <method name="GetServerInformation">
      <arg name="name" type="s" direction="out"/>
      <arg name="vendor" type="s" direction="out"/>
      <arg name="version" type="s" direction="out"/>
      <arg name="spec_version" type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed">
      <arg name="id" type="u"/>
      <arg name="reason" type="u"/>
    </signal>
    <signal name="ActionInvoked">
      <arg name="id" type="u"/>
      <arg name="action_key" type="s"/>
    </signal>
  </interface>
</node>)";

}  // namespace

struct NotificationServer::Impl {
    mutable std::mutex mu;
    std::condition_variable changed;
    std::vector<NotifyCall> calls;
    // Starts at 1 because a replaces_id of 0 means that nothing is replaced. clear does not reset
    // it, so new ids carry on from the earlier ones.
    uint32_t next_id = 1;

    // Declared last so that it is destroyed first: the connection is given up while the mutex, the
    // list and the condition variable that its callbacks use still exist.
    std::unique_ptr<BusService> service;

    // Unpacks the arguments before taking the lock, so waiters are held up only for the id and the
    // append. Returns a copy, since a reference into the list could dangle after a later append or
    // clear.
    NotifyCall record(GVariant* params, const char* sender) {
        NotifyCall call;
        const gchar *app_name, *app_icon, *summary, *body;
        const gchar** actions = nullptr;
        GVariant* hints = nullptr;
        // The & formats borrow strings that live in params, so they are copied below. The ^a&s
        // format allocates the array alone, and @a{sv} returns a reference that has to be
        // released.
        g_variant_get(params, "(&su&s&s&s^a&s@a{sv}i)", &app_name, &call.replaces_id, &app_icon,
                      &summary, &body, &actions, &hints, &call.expire_timeout);
        call.app_name = app_name;
        call.app_icon = app_icon;
        call.summary = summary;
        call.body = body;
        for (const gchar** a = actions; a && *a; ++a) call.actions.emplace_back(*a);
        // Frees just the array; its strings belong to params.
        g_free(actions);
        GVariantIter iter;
        g_variant_iter_init(&iter, hints);
        const gchar* key;
        GVariant* value;
        while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
            // TRUE keeps type prefixes, so an unsigned 5 is stored as "uint32 5", and a string
            // keeps its quotes.
            gchar* text = g_variant_print(value, TRUE);
            call.hints[key] = text;
            g_free(text);
            g_variant_unref(value);
        }
        g_variant_unref(hints);
        call.sender = sender ? sender : "";
        std::lock_guard lock(mu);
        // With next_id at 3, a call with replaces_id 0 gets 3 and moves the counter to 4, while
        // one with replaces_id 2 gets 2 back and leaves the counter alone. A replacement is
        // appended as an entry of its own; the earlier call stays in the list.
        call.id = call.replaces_id != 0 ? call.replaces_id : next_id++;
        calls.push_back(call);
        changed.notify_all();
        return call;
    }

    static void on_method(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                          const gchar* method, GVariant* params, GDBusMethodInvocation* invocation,
                          gpointer data) {
        auto* self = static_cast<Impl*>(data);
        std::string name = method;
        if (name == "Notify") {
            NotifyCall call = self->record(params, sender);
            // Replies after recording, so once the sender has its id the call is already visible
            // to calls.
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", call.id));
        } else if (name == "GetCapabilities") {
            const gchar* caps[] = {"body", "actions", nullptr};
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
        } else if (name == "GetServerInformation") {
            g_dbus_method_invocation_return_value(
                invocation,
                g_variant_new("(ssss)", "e2e-notifications", "plenvak-e2e", "1.0", "1.2"));
        } else if (name == "CloseNotification") {
            // Replies with no values; the recorded call stays in the list.
            g_dbus_method_invocation_return_value(invocation, nullptr);
        } else {
            // Each branch has to complete the invocation, or the caller would wait until its own
            // timeout.
            g_dbus_method_invocation_return_dbus_error(
                invocation, "org.freedesktop.DBus.Error.UnknownMethod", "no such method");
        }
    }
};

NotificationServer::NotificationServer(const std::string& bus_address)
    : impl_(std::make_unique<Impl>()) {
    // The interface declares no properties, so the getter and setter stay null. Impl exists before
    // the service starts because method calls may arrive as soon as the name is owned.
    static const GDBusInterfaceVTable vtable = {Impl::on_method, nullptr, nullptr, {}};
    impl_->service = std::make_unique<BusService>(bus_address, "notification server", bus_name,
                                                  object_path, introspection, &vtable, impl_.get());
}

NotificationServer::~NotificationServer() = default;

std::vector<NotifyCall> NotificationServer::calls() const {
    std::lock_guard lock(impl_->mu);
    return impl_->calls;
}

std::optional<NotifyCall> NotificationServer::wait_call(
    const std::function<bool(const NotifyCall&)>& match, std::chrono::milliseconds timeout) {
    std::unique_lock lock(impl_->mu);
    std::optional<NotifyCall> found;
    // The condition is tested before the first wait, so a call recorded earlier counts too. match
    // runs with the mutex held and must not call back into this server, which would deadlock.
    impl_->changed.wait_for(lock, timeout, [&] {
        for (auto& c : impl_->calls) {
            if (match(c)) {
                found = c;
                return true;
            }
        }
        return false;
    });
    return found;
}

std::vector<NotifyCall> NotificationServer::wait_calls(size_t count,
                                                       std::chrono::milliseconds timeout) {
    std::unique_lock lock(impl_->mu);
    impl_->changed.wait_for(lock, timeout, [&] { return impl_->calls.size() >= count; });
    // Cuts the list to the calls present: for a count of 3, five calls give the first three, and
    // two calls at the timeout give both. Without the minimum the iterator could pass the end.
    auto end = impl_->calls.begin() + std::min(count, impl_->calls.size());
    return {impl_->calls.begin(), end};
}

void NotificationServer::clear() {
    std::lock_guard lock(impl_->mu);
    impl_->calls.clear();
}

std::function<bool(const NotifyCall&)> notify_summary(std::string summary) {
    return [summary = std::move(summary)](const NotifyCall& c) { return c.summary == summary; };
}

::testing::AssertionResult is_plain_notification(const NotifyCall& call, std::string_view summary,
                                                 std::string_view body) {
    std::string wrong;
    // Collects each mismatch instead of stopping at the first, so one failure can read: icon "x",
    // 2 actions.
    auto check = [&](bool ok, const std::string& what) {
        if (!ok) wrong += (wrong.empty() ? "" : ", ") + what;
    };
    check(call.app_name == "plenvak", "app name \"" + call.app_name + "\"");
    check(call.replaces_id == 0, "replaces id " + std::to_string(call.replaces_id));
    check(call.app_icon == "plenvak", "icon \"" + call.app_icon + "\"");
    check(call.summary == summary, "summary \"" + call.summary + "\"");
    check(call.body == body, "body \"" + call.body + "\"");
    check(call.actions.empty(), std::to_string(call.actions.size()) + " actions");
    check(call.hints.empty(), std::to_string(call.hints.size()) + " hints");
    check(call.expire_timeout == -1, "expiry " + std::to_string(call.expire_timeout));
    if (wrong.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "not a plain notification: " << wrong;
}

}  // namespace e2e
