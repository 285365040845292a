#pragma once
// Command calls from pages: the message handler in the framework's own script world, the
// permission check, routing to the facilities and the application, and events to pages.
#include <string>
#include <string_view>

typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace platform {

class App;
class Window;

// The script world that holds the message handler and the relay.
inline constexpr const char* ipc_world = "__shell_ipc__";

// Adds the relay and the message handler to a window's content manager.
void attach_ipc(App& app, Window& window, WebKitUserContentManager* manager);

// A new document replaced the old one: its listeners and channels are gone.
void forget_page(App& app, const Window& window);

// Calls the handlers the window's page registered for event.
void emit_event(App& app, Window& window, std::string_view event, const std::string& payload_json);

}  // namespace platform
