#pragma once
// The desktop commands of the bridge. Each reads its arguments first, in order, and answers the
// call exactly once; an argument that cannot be read is the answer and nothing else happens.
#include <string_view>

#include "platform/webview/invoke.h"

namespace plenvak {

// The answer of the screen-capture commands, which only the Windows shell implements.
inline constexpr std::string_view capture_unsupported = "screen capture is Windows only";

// Commands that run on the GUI thread.
void notify(platform::Invoke& call);
void desktop_info(platform::Invoke& call);
void desktop_set(platform::Invoke& call);
void set_keys(platform::Invoke& call);
void set_fullscreen(platform::Invoke& call);
void trim_memory(platform::Invoke& call);
void set_in_call(platform::Invoke& call);
void capture_key(platform::Invoke& call);

// Bodies of the tasks that the asynchronous capture commands run on the async runtime. They
// touch no state of the application, only the call.
void capture_sources(platform::Invoke& call);
void capture_thumbs(platform::Invoke& call);
void capture_start(platform::Invoke& call);
void capture_stop(platform::Invoke& call);

}  // namespace plenvak
