#pragma once
// The web engine's side of an App: the one web context that every window shares and what the
// pages registered through the page API. It lives in the App's managed state, made with the
// first window.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

typedef struct _WebKitWebContext WebKitWebContext;

namespace platform {

class App;

struct WebEngine {
    WebKitWebContext* context = nullptr;
    bool downloads_watched = false;

    // Page listeners registered through the event commands: window label -> (event, id).
    std::mutex listeners_mu;
    std::map<std::string, std::multimap<std::string, uint64_t>> listeners;

    // Data queued on channels until the page fetches it: (window label, channel id) -> JSON texts.
    std::mutex channels_mu;
    std::map<std::pair<std::string, uint64_t>, std::vector<std::string>> channel_data;
};

// Sets the engine up on first use (the local scheme, a trusted certificate), which only the GUI
// thread may do; once it is there, any thread finds it.
WebEngine& web_engine(App& app);
// Any thread: none before the first window exists.
WebEngine* find_web_engine(const App& app);

// GUI thread: the local scheme that serves the asset store, registered on the web context.
void register_local_scheme(App& app, WebKitWebContext* context);

}  // namespace platform
