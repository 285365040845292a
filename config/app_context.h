#pragma once
// The application context: everything fixed when Plenvak is built, handed to the platform once
// at start.
#include <memory>
#include <optional>

#include "platform/core/context.h"

namespace plenvak {

// The store over the compiled-in pages.
std::unique_ptr<platform::AssetStore> embedded_assets();

// Builds the complete context around the given store. Touches no shared state; a fault in the
// compiled-in data is a programming error and stops the process.
platform::Context build_app_context(std::unique_ptr<platform::AssetStore> assets);

// The body of the thread on which `run` has the context built (it needs a larger stack than
// the default): builds it and leaves it in `result` for the joining thread.
void app_context_thread(std::unique_ptr<platform::AssetStore> assets,
                        std::optional<platform::Context>& result);

}  // namespace plenvak
