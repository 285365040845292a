#pragma once
// What the core's own units share behind App. Nothing outside platform/core/ includes it.
#include "platform/core/app.h"

typedef struct _GMainLoop GMainLoop;

namespace platform {

struct App::Internals {
    InvokeHandler invoke;
    SetupHook setup;
    TrustedCertificate certificate;
    GMainLoop* loop = nullptr;
    int exit_status = 0;
    bool exit_requested = false;
};

}  // namespace platform
