// A small program that stands in for the application image in update tests. Started, it
// appends one line to the file named by MARKER_OUT: its pid, whether it could take the
// application's single-instance name on the session bus ("primary") or found it taken, and
// its arguments; then it stays until SIGTERM or 30 seconds have passed.
#include <gio/gio.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* instance_name = "com.plenvak.desktop.SingleInstance";

std::string take_name() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return "nobus";
    // DBUS_NAME_FLAG_DO_NOT_QUEUE; answer 1: primary owner, 3: exists.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", instance_name, 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
        5000, nullptr, nullptr);
    if (!reply) return "error";
    guint32 code = 0;
    g_variant_get(reply, "(u)", &code);
    g_variant_unref(reply);
    return code == 1 ? "primary" : "taken";
}

}  // namespace

int main(int argc, char** argv) {
    std::string line = "pid=" + std::to_string(getpid()) + " name=" + take_name() + " args=";
    for (int i = 1; i < argc; ++i) line += std::string(i > 1 ? "|" : "") + argv[i];
    line += "\n";
    if (const char* out = std::getenv("MARKER_OUT")) {
        if (FILE* f = std::fopen(out, "a")) {
            std::fputs(line.c_str(), f);
            std::fclose(f);
        }
    }
    std::signal(SIGTERM, [](int) { _exit(0); });
    sleep(30);
    return 0;
}
