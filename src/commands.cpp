#include "commands.h"

namespace plenvak {

bool dispatch_command(platform::Invoke& call) { return false; }

}  // namespace plenvak
