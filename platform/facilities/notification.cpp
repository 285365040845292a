#include "platform/facilities/notification.h"

#include <gio/gio.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/core/app.h"
#include "platform/util/text.h"
#include "platform/webview/command_args.h"
#include "platform/webview/invoke.h"

namespace platform {

namespace {

struct Note {
    std::string title;
    std::string body;
};

// Notes waiting for the bus, sent one after the other by a single task at a time so that
// they reach the desktop in the order in which they were handed over.
struct Outbox {
    std::mutex mu;
    std::deque<Note> notes;
    bool draining = false;
};

Outbox& outbox() {
    static Outbox* box = new Outbox;  // outlives every worker, also at exit
    return *box;
}

// The session bus, connected on first use and kept; none while no bus can be reached (the
// next notification tries again).
GDBusConnection* session_bus() {
    static std::mutex mu;
    static GDBusConnection* bus = nullptr;
    std::lock_guard lock(mu);
    if (!bus) {
        GError* error = nullptr;
        bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (error) g_error_free(error);
    }
    return bus;
}

void send_note(const std::string& app_name, const Note& note) {
    GDBusConnection* bus = session_bus();
    if (!bus) return;
    std::string summary = valid_text(note.title);
    std::string body = valid_text(note.body);
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    GVariant* args = g_variant_new("(susssasa{sv}i)", app_name.c_str(), 0u, app_name.c_str(),
                                   summary.c_str(), body.c_str(), &actions, &hints, -1);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.Notifications", "Notify", args, nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
        nullptr, &error);
    if (reply) g_variant_unref(reply);
    if (error) g_error_free(error);
}

void drain(std::string app_name) {
    Outbox& box = outbox();
    for (;;) {
        Note note;
        {
            std::lock_guard lock(box.mu);
            if (box.notes.empty()) {
                box.draining = false;
                return;
            }
            note = std::move(box.notes.front());
            box.notes.pop_front();
        }
        send_note(app_name, note);
    }
}

// A string that may also be given as null (read as empty).
Result<void> read_text(const json::Value& v, std::string& out) {
    if (v.is_null()) {
        out.clear();
        return {};
    }
    return json::read_into(v, out);
}

const json::Record<Note>& note_record() {
    static const json::Record<Note> record{
        "struct NotificationData",
        {
            {"title", false, [](const json::Value& v, Note& n) { return read_text(v, n.title); }},
            {"body", false, [](const json::Value& v, Note& n) { return read_text(v, n.body); }},
        },
    };
    return record;
}

Result<std::vector<Note>> read_notes(const json::Value& v) {
    if (!v.is_array()) return err(json::invalid_type(v, "a sequence"));
    std::vector<Note> out;
    for (const auto& element : v.arr) {
        auto note = json::read_record(element, note_record());
        if (!note) return Error{note.error()};
        out.push_back(std::move(*note));
    }
    return out;
}

}  // namespace

std::string executable_name(std::string_view fallback) {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    std::string name = ec ? std::string() : exe.filename().string();
    // A binary replaced while it runs reads as "NAME (deleted)".
    constexpr std::string_view deleted = " (deleted)";
    if (name.size() > deleted.size() && name.ends_with(deleted) &&
        !std::filesystem::exists(exe, ec)) {
        name.resize(name.size() - deleted.size());
    }
    if (name.empty()) name = std::filesystem::path(fallback).filename().string();
    return name;
}

Result<void> Notifications::init(App& app) {
    app_ = &app;
    app_name_ = executable_name(app.args().empty() ? std::string_view() : app.args().front());
    return {};
}

Result<void> Notifications::show(std::string title, std::string body) {
    if (!app_) return err("the notification service is not set up");
    Outbox& box = outbox();
    bool start = false;
    {
        std::lock_guard lock(box.mu);
        box.notes.push_back({std::move(title), std::move(body)});
        start = !box.draining;
        box.draining = true;
    }
    if (start) app_->runtime().spawn([name = app_name_] { drain(name); });
    return {};
}

bool Notifications::handle(Invoke& call, std::string_view cmd) {
    if (cmd == "notify" || cmd == "show") {
        auto note = arg_record(call, "options", note_record());
        if (!note) {
            call.reject(note.error());
        } else if (auto shown = show(std::move(note->title), std::move(note->body)); !shown) {
            call.reject(shown.error());
        } else {
            call.resolve("null");
        }
        return true;
    }
    if (cmd == "batch") {
        auto notes = arg<std::vector<Note>>(call.body, call.command, "notifications", read_notes);
        if (!notes) {
            call.reject(notes.error());
            return true;
        }
        for (auto& note : *notes) {
            if (auto shown = show(std::move(note.title), std::move(note.body)); !shown) {
                call.reject(shown.error());
                return true;
            }
        }
        call.resolve("null");
        return true;
    }
    if (cmd == "register_listener") {
        auto event = arg_string(call, "event");
        if (!event) {
            call.reject(event.error());
            return true;
        }
        // Nothing is ever reported to listeners on this desktop: the id only pairs the later
        // removal with its registration.
        call.resolve(std::to_string(next_listener_++));
        return true;
    }

    // Notifications are always allowed here: the desktop's own settings decide what shows.
    // The desktop keeps no list of pending or shown notifications, nor channels, that it lets
    // an application read: those commands answer empty and change nothing.
    static const std::pair<std::string_view, std::string_view> fixed[] = {
        {"is_permission_granted", "true"},
        {"request_permission", "\"granted\""},
        {"permission_state", "\"granted\""},
        {"check_permissions", R"({"display":"granted"})"},
        {"get_active", "[]"},
        {"get_pending", "[]"},
        {"list_channels", "[]"},
        {"cancel", "null"},
        {"remove_active", "null"},
        {"create_channel", "null"},
        {"delete_channel", "null"},
        {"register_action_types", "null"},
        {"remove_listener", "null"},
    };
    for (const auto& [name, answer] : fixed) {
        if (cmd == name) {
            call.resolve(std::string(answer));
            return true;
        }
    }
    return false;
}

}  // namespace platform
