/*
 * Serves one D-Bus object under a well-known name from a thread of its own, so a test can block
 * while calls are answered. The constructor starts the thread and waits for serve() to report
 * through a promise: an empty string means the name is owned, other text becomes an exception.
 * Calls then reach the vtable on that thread until the destructor stops the loop and joins, so
 * user_data must stay valid until then and be guarded if shared.
 */
#include "fakes/bus_service.h"

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

namespace e2e {

namespace {

// Takes ownership of the error and frees it, so the caller must not use the pointer again.
std::string take_error(GError* error) {
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

}  // namespace

struct BusService::Impl {
    GMainContext* context = nullptr;
    GDBusConnection* bus = nullptr;
    std::atomic<bool> stop{false};
    std::thread thread;

    // On the service's thread: connect, serve, own the name; then run until told to stop.
    void serve(const std::string& address, const char* name, const char* path,
               const char* introspection, const GDBusInterfaceVTable* vtable, void* user_data,
               std::promise<std::string>& ready) {
        // Must come before registration: GDBus delivers an object's calls to the context that is
        // the thread's default at that moment.
        g_main_context_push_thread_default(context);
        GError* error = nullptr;
        bus = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (!bus) {
            ready.set_value("cannot connect to the bus: " + take_error(error));
            g_main_context_pop_thread_default(context);
            return;
        }
        g_dbus_connection_set_exit_on_close(bus, FALSE);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, nullptr);
        guint registration = g_dbus_connection_register_object(bus, path, node->interfaces[0],
                                                               vtable, user_data, nullptr, &error);
        g_dbus_node_info_unref(node);
        std::string problem;
        if (registration == 0) {
            problem = "cannot serve " + std::string(path) + ": " + take_error(error);
        } else {
            // Not queued and not replacing: a name owned by someone else is a failure.
            GVariant* reply = g_dbus_connection_call_sync(
                bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "RequestName", g_variant_new("(su)", name, 4u), G_VARIANT_TYPE("(u)"),
                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
            if (!reply) {
                problem = "cannot own " + std::string(name) + ": " + take_error(error);
            } else {
                guint32 answer = 0;
                g_variant_get(reply, "(u)", &answer);
                g_variant_unref(reply);
                // Reply code 1 means this connection became the primary owner.
                if (answer != 1) problem = std::string(name) + " is owned by another process";
            }
        }
        // Releases the constructor, which may return at once. The references address and ready
        // must not be used below this point.
        ready.set_value(problem);
        if (problem.empty()) {
            while (!stop) g_main_context_iteration(context, TRUE);
        }
        if (registration != 0) g_dbus_connection_unregister_object(bus, registration);
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
        bus = nullptr;
        g_main_context_pop_thread_default(context);
    }
};

BusService::BusService(const std::string& bus_address, std::string what, const char* name,
                       const char* path, const char* introspection,
                       const GDBusInterfaceVTable* vtable, void* user_data)
    : impl_(std::make_unique<Impl>()) {
    impl_->context = g_main_context_new();
    std::promise<std::string> ready;
    auto outcome = ready.get_future();
    impl_->thread = std::thread([&, this] {
        impl_->serve(bus_address, name, path, introspection, vtable, user_data, ready);
    });
    std::string problem = outcome.get();
    if (!problem.empty()) {
        // A destructor does not run when its constructor throws, so the thread and the context are
        // cleaned up here.
        impl_->thread.join();
        g_main_context_unref(impl_->context);
        throw std::runtime_error(what + ": " + problem);
    }
}

BusService::~BusService() {
    impl_->stop = true;
    // Wakes an iteration blocked with nothing to do. The flag is set first; the other way round,
    // the loop could see stop still false and block again.
    g_main_context_wakeup(impl_->context);
    impl_->thread.join();
    g_main_context_unref(impl_->context);
}

GDBusConnection* BusService::connection() const {
    // Set before the constructor returns and cleared when serve() ends.
    return impl_->bus;
}

}  // namespace e2e
