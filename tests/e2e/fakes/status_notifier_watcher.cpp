/*
 * Plays both sides of the desktop tray on a test bus: the watcher that items register with, and
 * the host that reads their properties and menus and clicks entries. Registrations arrive on
 * BusService's thread in on_method, which stores them under a mutex and wakes wait_item. The
 * TrayItem a test gets back is then passed to property, menu or click, which make blocking D-Bus
 * calls to the item through Impl::call. menu and click first read the item's Menu property to
 * learn where its menu object lives, and menu turns the reply into a tree that find_entry can
 * search.
 */
#include "fakes/status_notifier_watcher.h"

#include <gio/gio.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "fakes/bus_service.h"

namespace e2e {

namespace {

constexpr const char* bus_name = "org.kde.StatusNotifierWatcher";
constexpr const char* object_path = "/StatusNotifierWatcher";
constexpr const char* item_interface = "org.kde.StatusNotifierItem";
constexpr const char* menu_interface = "com.canonical.dbusmenu";
// Bounds each call to an item, so an application that hangs produces an error instead of blocking
// the test for good.
constexpr int call_timeout_ms = 5000;

constexpr const char* introspection = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem">
      <arg name="service" type="s" direction="in"/>
    </method>
    <method name="RegisterStatusNotifierHost">
      <arg name="service" type="s" direction="in"/>
    </method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
</node>)";

// Takes ownership of the error: the message is copied before the error is freed, so the caller
// must not use the pointer afterwards.
std::string take_error(GError* error) {
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

// Converts one (ia{sv}av) layout node and, by recursion, everything below it. The node stays owned
// by the caller; the two containers taken out with @ are new references released here.
TrayMenuNode read_node(GVariant* node) {
    TrayMenuNode out;
    GVariant* props = nullptr;
    GVariant* children = nullptr;
    g_variant_get(node, "(i@a{sv}@av)", &out.id, &props, &children);
    // The dbusmenu protocol leaves out properties that have their default value, so an entry
    // without a type is a standard one, and enabled and visible stay true unless the item says
    // otherwise.
    out.type = "standard";
    GVariantIter iter;
    g_variant_iter_init(&iter, props);
    const gchar* key;
    GVariant* value;
    while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
        std::string k = key;
        // The type is checked before each read because the typed getters reject other types; a
        // property with an unexpected type is skipped and the default stays.
        if (k == "label" && g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
            out.label = g_variant_get_string(value, nullptr);
        else if (k == "type" && g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
            out.type = g_variant_get_string(value, nullptr);
        else if (k == "enabled" && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN))
            out.enabled = g_variant_get_boolean(value);
        else if (k == "visible" && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN))
            out.visible = g_variant_get_boolean(value);
        g_variant_unref(value);
    }
    g_variant_unref(props);
    g_variant_iter_init(&iter, children);
    GVariant* child;
    // Each child is wrapped in a variant; the "v" format unwraps it and returns a new reference to
    // the node inside.
    while (g_variant_iter_next(&iter, "v", &child)) {
        out.children.push_back(read_node(child));
        g_variant_unref(child);
    }
    g_variant_unref(children);
    return out;
}

}  // namespace

struct StatusNotifierWatcher::Impl {
    mutable std::mutex mu;
    std::condition_variable changed;
    std::vector<TrayItem> items;

    // Declared last so that it is destroyed first, while the state its callbacks use still exists.
    std::unique_ptr<BusService> service;

    static void on_method(GDBusConnection* connection, const gchar* sender, const gchar*,
                          const gchar*, const gchar* method, GVariant* params,
                          GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        std::string name = method;
        if (name == "RegisterStatusNotifierItem") {
            const gchar* service;
            g_variant_get(params, "(&s)", &service);
            // Items name either their bus name, or (as application indicators do) their
            // object path on the caller's connection.
            TrayItem item;
            // For example, sender :1.7 registering "/org/app/item" is stored as {":1.7",
            // "/org/app/item"}, while "org.app.Item" is stored with the path
            // "/StatusNotifierItem".
            if (service[0] == '/') {
                item = {sender ? sender : "", service};
            } else {
                item = {service, "/StatusNotifierItem"};
            }
            {
                // Covers the append alone, so the signal and the reply go out without the mutex
                // held. An item that registers twice is listed twice.
                std::lock_guard lock(self->mu);
                self->items.push_back(item);
            }
            self->changed.notify_all();
            // A null destination broadcasts the signal. Its text is bus name and path joined, as
            // in ":1.7/org/app/item", the same form that RegisteredStatusNotifierItems returns.
            g_dbus_connection_emit_signal(
                connection, nullptr, object_path, bus_name, "StatusNotifierItemRegistered",
                g_variant_new("(s)", (item.service + item.path).c_str()), nullptr);
            g_dbus_method_invocation_return_value(invocation, nullptr);
        } else if (name == "RegisterStatusNotifierHost") {
            g_dbus_method_invocation_return_value(invocation, nullptr);
        } else {
            g_dbus_method_invocation_return_dbus_error(
                invocation, "org.freedesktop.DBus.Error.UnknownMethod", "no such method");
        }
    }

    static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                 const gchar* property, GError** error, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        std::string name = property;
        // Reported as true even when no host has registered, because this class acts as the host
        // itself; an application may hide its tray icon when told there is none.
        if (name == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
        if (name == "ProtocolVersion") return g_variant_new_int32(0);
        if (name == "RegisteredStatusNotifierItems") {
            GVariantBuilder b;
            g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
            std::lock_guard lock(self->mu);
            for (auto& i : self->items)
                g_variant_builder_add(&b, "s", (i.service + i.path).c_str());
            // The result is a floating reference, which GDBus takes over from the getter.
            return g_variant_builder_end(&b);
        }
        // GDBus requires the error to be set whenever the getter returns null.
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no such property");
        return nullptr;
    }

    // Calls a method on the item and blocks the calling thread. A floating params is consumed by
    // the call. On success the caller owns the reply and problem is left untouched; on failure,
    // including a reply of the wrong type, it returns null and problem reads like "Get: message".
    GVariant* call(const TrayItem& item, const std::string& path, const char* interface,
                   const char* method, GVariant* params, const char* reply_type,
                   std::string& problem) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(
            service->connection(), item.service.c_str(), path.c_str(), interface, method, params,
            reply_type ? G_VARIANT_TYPE(reply_type) : nullptr, G_DBUS_CALL_FLAGS_NONE,
            call_timeout_ms, nullptr, &error);
        if (!reply) problem = std::string(method) + ": " + take_error(error);
        return reply;
    }
};

StatusNotifierWatcher::StatusNotifierWatcher(const std::string& bus_address)
    : impl_(std::make_unique<Impl>()) {
    // The setter is null because the interface's properties are all read-only.
    static const GDBusInterfaceVTable vtable = {Impl::on_method, Impl::on_property, nullptr, {}};
    impl_->service = std::make_unique<BusService>(bus_address, "status notifier watcher", bus_name,
                                                  object_path, introspection, &vtable, impl_.get());
}

StatusNotifierWatcher::~StatusNotifierWatcher() = default;

std::optional<TrayItem> StatusNotifierWatcher::wait_item(std::chrono::milliseconds timeout) {
    std::unique_lock lock(impl_->mu);
    // Returns at once when an item registered earlier. Items are not removed, so front is the
    // earliest registration.
    if (!impl_->changed.wait_for(lock, timeout, [&] { return !impl_->items.empty(); }))
        return std::nullopt;
    return impl_->items.front();
}

std::vector<TrayItem> StatusNotifierWatcher::items() const {
    std::lock_guard lock(impl_->mu);
    return impl_->items;
}

std::string StatusNotifierWatcher::property(const TrayItem& item, const std::string& name) {
    std::string problem;
    GVariant* reply =
        impl_->call(item, item.path, "org.freedesktop.DBus.Properties", "Get",
                    g_variant_new("(ss)", item_interface, name.c_str()), "(v)", problem);
    if (!reply) throw std::runtime_error("tray item property " + name + ": " + problem);
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    std::string text;
    // Strings and object paths are returned bare, so that menu and click can use the Menu path
    // directly. Other values are printed without type prefixes: a boolean gives "true", an
    // unsigned 7 gives "7".
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
        g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)) {
        text = g_variant_get_string(value, nullptr);
    } else {
        gchar* printed = g_variant_print(value, FALSE);
        text = printed;
        g_free(printed);
    }
    g_variant_unref(value);
    g_variant_unref(reply);
    return text;
}

TrayMenuNode StatusNotifierWatcher::menu(const TrayItem& item) {
    std::string path = property(item, "Menu");
    std::string problem;
    const gchar* no_properties[] = {nullptr};  // all of them
    // Parent 0 is the menu's root and depth -1 asks for all levels, so one call fetches the whole
    // tree.
    GVariant* reply =
        impl_->call(item, path, menu_interface, "GetLayout",
                    g_variant_new("(ii^as)", 0, -1, no_properties), "(u(ia{sv}av))", problem);
    if (!reply) throw std::runtime_error("tray menu: " + problem);
    guint32 revision = 0;
    GVariant* layout = nullptr;
    g_variant_get(reply, "(u@(ia{sv}av))", &revision, &layout);
    TrayMenuNode root = read_node(layout);
    g_variant_unref(layout);
    g_variant_unref(reply);
    return root;
}

// Failures come back in two ways: an unreadable Menu property throws from property, while a failed
// Event call is returned as text.
std::string StatusNotifierWatcher::click(const TrayItem& item, int32_t id) {
    std::string path = property(item, "Menu");
    std::string problem;
    GVariant* reply =
        impl_->call(item, path, menu_interface, "Event",
                    g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), guint32(0)),
                    nullptr, problem);
    if (reply) g_variant_unref(reply);
    return problem;
}

// Tests the children, not the root itself, and looks below each child before going on to its next
// sibling. With entries A (holding a B) and then B, a search for "B" returns the one inside A. The
// result is a copy with its whole subtree.
std::optional<TrayMenuNode> find_entry(const TrayMenuNode& root, const std::string& label) {
    for (const auto& child : root.children) {
        if (child.label == label) return child;
        if (auto found = find_entry(child, label)) return found;
    }
    return std::nullopt;
}

}  // namespace e2e
