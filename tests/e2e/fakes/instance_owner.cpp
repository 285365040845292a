/*
 * Plays the running instance that a second launch hands its arguments to. The handler runs on the
 * service's thread: it copies the arguments, stores them under the mutex, wakes a waiting test and
 * then replies, or not, as the chosen answer says. The test's thread reads the first record under
 * the same mutex.
 */
#include "fakes/instance_owner.h"

#include <condition_variable>
#include <mutex>

#include "fakes/bus_service.h"

namespace e2e {

namespace {

constexpr const char* bus_name = "com.plenvak.desktop.SingleInstance";
constexpr const char* object_path = "/com/plenvak/desktop/SingleInstance";
constexpr const char* introspection =
    "<node><interface name='org.SingleInstance.DBus'><method name='ExecuteCallback'>"
    "<arg name='argv' type='as' direction='in'/><arg name='cwd' type='s' direction='in'/>"
    "</method></interface></node>";

}  // namespace

struct InstanceOwner::Impl {
    Answer answer;
    std::mutex mu;
    std::condition_variable changed;
    std::vector<HandOver> calls;
    // Declared last so that it is destroyed first, while the mutex, the condition and the list
    // that its callbacks use still exist.
    std::unique_ptr<BusService> service;

    static void on_call(GDBusConnection* bus, const gchar*, const gchar*, const gchar*,
                        const gchar*, GVariant* parameters, GDBusMethodInvocation* invocation,
                        gpointer data) {
        auto* self = static_cast<Impl*>(data);
        HandOver h;
        const gchar** strv = nullptr;
        const gchar* cwd = nullptr;
        // This format allocates the array alone; the strings stay inside `parameters`. Hence the
        // copies, and g_free on the array without freeing its elements.
        g_variant_get(parameters, "(^a&s&s)", &strv, &cwd);
        for (const gchar** s = strv; s && *s; ++s) h.argv.emplace_back(*s);
        h.cwd = cwd ? cwd : "";
        g_free(strv);
        {
            // Stored before any reply, so a caller that has its answer can count on the record
            // being there.
            std::lock_guard lock(self->mu);
            self->calls.push_back(std::move(h));
        }
        self->changed.notify_all();
        switch (self->answer) {
            case Answer::accept:
                g_dbus_method_invocation_return_value(invocation, nullptr);
                break;
            case Answer::exiting: {
                // The call blocks until the bus has replied, so the name is normally free before
                // the caller sees the error.
                GVariant* reply = g_dbus_connection_call_sync(
                    bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                    "ReleaseName", g_variant_new("(s)", bus_name), G_VARIANT_TYPE("(u)"),
                    G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
                if (reply) g_variant_unref(reply);
                g_dbus_method_invocation_return_dbus_error(
                    invocation, "org.SingleInstance.DBus.Error.Exiting", "exiting");
                break;
            }
            case Answer::vanish:
                // The bus answers the caller for the owner that left without replying.
                g_object_unref(invocation);
                g_dbus_connection_close(bus, nullptr, nullptr, nullptr);
                break;
        }
    }
};

InstanceOwner::InstanceOwner(const std::string& bus_address, Answer answer)
    : impl_(std::make_unique<Impl>()) {
    static const GDBusInterfaceVTable vtable{Impl::on_call, nullptr, nullptr, {}};
    // Set before the service exists, since a call may arrive as soon as the name is owned.
    impl_->answer = answer;
    impl_->service = std::make_unique<BusService>(bus_address, "the instance owner", bus_name,
                                                  object_path, introspection, &vtable, impl_.get());
}

InstanceOwner::~InstanceOwner() = default;

std::optional<HandOver> InstanceOwner::wait_hand_over(std::chrono::milliseconds timeout) {
    std::unique_lock lock(impl_->mu);
    if (!impl_->changed.wait_for(lock, timeout, [&] { return !impl_->calls.empty(); }))
        return std::nullopt;
    // Returns a copy and leaves the record in place, so a second wait gives the same hand-over.
    return impl_->calls.front();
}

}  // namespace e2e
