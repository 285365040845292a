#pragma once
// The common ground of the desktop-service stand-ins: a connection of their own to a test bus,
// served on a thread of its own, with one object and one owned name.
#include <gio/gio.h>

#include <memory>
#include <string>

namespace e2e {

class BusService {
  public:
    // Connects, serves the object's one interface (described by `introspection`) at `path`
    // and owns `name` before it returns; throws std::runtime_error, the message starting with
    // `what`, when any of it fails (for example when another process owns the name). The
    // vtable's calls come on the service's thread with `user_data`.
    BusService(const std::string& bus_address, std::string what, const char* name, const char* path,
               const char* introspection, const GDBusInterfaceVTable* vtable, void* user_data);
    // Gives up the name and the connection.
    ~BusService();
    BusService(const BusService&) = delete;
    BusService& operator=(const BusService&) = delete;

    // For calls of the stand-in's own (they may come from any thread).
    GDBusConnection* connection() const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace e2e
