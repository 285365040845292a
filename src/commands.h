#pragma once
// The command dispatcher: the application's own commands, by exact name.
#include "platform/webview/invoke.h"

namespace plenvak {

// True when the name is one of the application's commands; it then answers the call.
bool dispatch_command(platform::Invoke& call);

}  // namespace plenvak
