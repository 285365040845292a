#include "platform/launch/instance_claim.h"

#include <gio/gio.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/util/glib_error.h"
#include "platform/util/text.h"

namespace platform {

namespace {

constexpr const char* interface_name = "org.SingleInstance.DBus";
constexpr const char* method_name = "ExecuteCallback";
constexpr const char* introspection_xml =
    "<node><interface name='org.SingleInstance.DBus'><method name='ExecuteCallback'>"
    "<arg name='argv' type='as' direction='in'/><arg name='cwd' type='s' direction='in'/>"
    "</method></interface></node>";
// The answer of an instance on its way out: the caller should take the name itself.
constexpr const char* exiting_error = "org.SingleInstance.DBus.Error.Exiting";

// The message bus's RequestName flag and replies.
constexpr guint32 do_not_queue = 4;
constexpr guint32 primary_owner = 1;
constexpr guint32 name_exists = 3;
constexpr guint32 already_owner = 4;

// A hand-over that finds the owner gone (it quit in the meantime) takes the name instead; a
// few rounds settle any race between instances that start and quit at the same moment.
constexpr int hand_over_rounds = 5;
constexpr gint release_timeout_ms = 2000;

// The owner the call was meant for is not there, or is going.
bool owner_gone(GError* error) {
    if (!error || !g_dbus_error_is_remote_error(error)) return false;
    gchar* remote = g_dbus_error_get_remote_error(error);
    std::string name = remote ? remote : "";
    g_free(remote);
    return name == "org.freedesktop.DBus.Error.ServiceUnknown" ||
           name == "org.freedesktop.DBus.Error.NameHasNoOwner" ||
           name == "org.freedesktop.DBus.Error.NoReply" || name == exiting_error;
}

std::string current_dir() {
    std::string buf(4096, '\0');
    while (!getcwd(buf.data(), buf.size())) {
        if (errno != ERANGE || buf.size() >= (1u << 20)) return {};
        buf.resize(buf.size() * 2);
    }
    return valid_text(buf.c_str());
}

// The bus's reply to RequestName; none when the bus could not be asked.
std::optional<guint32> request_name(GDBusConnection* bus, const std::string& name) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", name.c_str(), do_not_queue), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (!reply) return std::nullopt;
    guint32 code = 0;
    g_variant_get(reply, "(u)", &code);
    g_variant_unref(reply);
    return code;
}

}  // namespace

struct InstanceService::State {
    GDBusConnection* bus = nullptr;
    GMainContext* context = nullptr;  // run by the service's own thread
    std::string name, path;
    guint object = 0;

    std::mutex mu;
    InstanceService::Receiver receiver;  // set once the program is up: calls are delivered
    bool exiting = false;                // the name is being given up: calls are sent back
    std::deque<GDBusMethodInvocation*> waiting;

    ~State() {
        // Only a service that never started its thread is ever destroyed.
        if (object) g_dbus_connection_unregister_object(bus, object);
        if (bus) g_object_unref(bus);
        if (context) g_main_context_unref(context);
    }

    bool register_object() {
        static const GDBusInterfaceVTable vtable{on_method_call, nullptr, nullptr, {}};
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection_xml, nullptr);
        // Calls are dispatched in the context that is the thread default at registration.
        g_main_context_push_thread_default(context);
        object = g_dbus_connection_register_object(bus, path.c_str(), node->interfaces[0], &vtable,
                                                   this, nullptr, nullptr);
        g_main_context_pop_thread_default(context);
        g_dbus_node_info_unref(node);
        return object != 0;
    }

    void start_thread() {
        std::thread([this] {
            pthread_setname_np(pthread_self(), "single-instance");
            g_main_context_push_thread_default(context);
            GMainLoop* loop = g_main_loop_new(context, FALSE);
            g_main_loop_run(loop);
        }).detach();
    }

    // This start's arguments and working directory to the owner of the name. The owner
    // answers once the call is delivered, which waits for the end of its own start: however
    // long that takes on a busy machine, the call waits, since giving up would lose this
    // start's link. An owner that goes away is answered for by the bus at once.
    bool hand_over(const std::vector<std::string>& args, GError** error) {
        GVariantBuilder argv;
        g_variant_builder_init(&argv, G_VARIANT_TYPE("as"));
        for (const auto& a : args) g_variant_builder_add(&argv, "s", valid_text(a).c_str());
        const std::string cwd = current_dir();
        GVariant* reply = g_dbus_connection_call_sync(
            bus, name.c_str(), path.c_str(), interface_name, method_name,
            g_variant_new("(ass)", &argv, cwd.c_str()), G_VARIANT_TYPE("()"),
            G_DBUS_CALL_FLAGS_NO_AUTO_START, G_MAXINT, nullptr, error);
        if (!reply) return false;
        g_variant_unref(reply);
        return true;
    }

    static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar*, GVariant*, GDBusMethodInvocation* invocation,
                               gpointer data) {
        static_cast<State*>(data)->receive(invocation);
    }

    // On the service's thread. Calls keep their order, also those held while starting.
    void receive(GDBusMethodInvocation* invocation) {
        {
            std::lock_guard lock(mu);
            if (!exiting) {
                waiting.push_back(invocation);
                invocation = nullptr;
            }
        }
        if (invocation) {
            g_dbus_method_invocation_return_dbus_error(invocation, exiting_error,
                                                       "the running instance is exiting");
            return;
        }
        deliver_waiting();
    }

    static gboolean deliver_later(gpointer data) {
        static_cast<State*>(data)->deliver_waiting();
        return G_SOURCE_REMOVE;
    }

    void deliver_waiting() {
        for (;;) {
            GDBusMethodInvocation* invocation;
            {
                std::lock_guard lock(mu);
                if (!receiver || exiting || waiting.empty()) return;
                invocation = waiting.front();
                waiting.pop_front();
            }
            deliver(invocation);
        }
    }

    void deliver(GDBusMethodInvocation* invocation) {
        const gchar** strv = nullptr;
        const gchar* cwd = nullptr;
        g_variant_get(g_dbus_method_invocation_get_parameters(invocation), "(^a&s&s)", &strv, &cwd);
        std::vector<std::string> argv;
        for (const gchar** s = strv; s && *s; ++s) argv.emplace_back(*s);
        std::string dir = cwd ? cwd : "";
        g_free(strv);
        receiver(argv, dir);
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
};

std::string single_instance_name(std::string_view identifier) {
    return std::string(identifier) + ".SingleInstance";
}

std::string single_instance_path(std::string_view name) {
    std::string path;
    if (!name.starts_with('/')) path += '/';
    for (char c : name) path += c == '.' ? '/' : c == '-' ? '_' : c;
    return path;
}

InstanceService::InstanceService(std::unique_ptr<State> state) : state_(std::move(state)) {}

// The service's thread runs until the process ends and uses the state, so it is never freed.
InstanceService::~InstanceService() {
    (void)state_.release();
}

void InstanceService::deliver_to(Receiver receiver) {
    {
        std::lock_guard lock(state_->mu);
        state_->receiver = std::move(receiver);
        if (state_->waiting.empty()) return;
    }
    g_main_context_invoke(state_->context, State::deliver_later, state_.get());
}

void InstanceService::release() {
    State& s = *state_;
    std::deque<GDBusMethodInvocation*> left;
    {
        std::lock_guard lock(s.mu);
        if (s.exiting) return;
        s.exiting = true;
    }
    // Given up before the held calls are sent back, so that their senders find it free.
    GVariant* reply = g_dbus_connection_call_sync(
        s.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "ReleaseName", g_variant_new("(s)", s.name.c_str()), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, release_timeout_ms, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
    {
        std::lock_guard lock(s.mu);
        left.swap(s.waiting);
    }
    for (auto* invocation : left)
        g_dbus_method_invocation_return_dbus_error(invocation, exiting_error,
                                                   "the running instance is exiting");
    g_dbus_connection_flush_sync(s.bus, nullptr, nullptr);
}

Result<InstanceClaim> claim_instance(std::string_view identifier,
                                     const std::vector<std::string>& args) {
    InstanceClaim claim;
    // Without a session bus there is no one to hand over to: this start goes on alone.
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!address) return claim;
    // A connection of its own, so that the service's calls and name never mix with others.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    if (!bus) return claim;

    auto state = std::make_unique<InstanceService::State>();
    state->bus = bus;
    state->context = g_main_context_new();
    state->name = single_instance_name(identifier);
    state->path = single_instance_path(state->name);
    // Registered before the name is taken, so that no call to the new owner goes unanswered.
    if (!state->register_object()) return claim;

    for (int round = 1;; ++round) {
        auto reply = request_name(bus, state->name);
        if (!reply) return claim;
        if (*reply == primary_owner || *reply == already_owner) {
            state->start_thread();
            claim.service = std::make_unique<InstanceService>(std::move(state));
            return claim;
        }
        if (*reply != name_exists) return claim;
        GError* error = nullptr;
        if (state->hand_over(args, &error)) {
            claim.handed_over = true;
            return claim;
        }
        if (!owner_gone(error) || round == hand_over_rounds)
            return err("failed to forward arguments to the running instance: " + take_error(error));
        g_error_free(error);
        std::this_thread::sleep_for(std::chrono::milliseconds(10 << round));
    }
}

}  // namespace platform
