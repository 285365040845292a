#pragma once
// What the framework's own units share behind App.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/app.h"

typedef struct _GMainLoop GMainLoop;
typedef struct _WebKitWebContext WebKitWebContext;

namespace platform {

struct App::Internals {
    InvokeHandler invoke;
    SetupHook setup;
    GMainLoop* loop = nullptr;
    int exit_status = 0;
    bool exit_requested = false;
    WebKitWebContext* web_context = nullptr;

    // Page listeners registered through the event commands: window label -> (event, id).
    std::mutex listeners_mu;
    std::map<std::string, std::multimap<std::string, uint64_t>> listeners;
    uint64_t next_listener = 1;

    // Data queued on channels until the page fetches it: (window label, channel id) -> JSON texts.
    std::mutex channels_mu;
    std::map<std::pair<std::string, uint64_t>, std::vector<std::string>> channel_data;
};

// The local scheme that serves the asset store, registered on the web context.
void register_local_scheme(App& app, WebKitWebContext* context);

}  // namespace platform
