#include "platform/facilities/process.h"

#include <cstdint>
#include <limits>

#include "platform/core/app.h"
#include "platform/webview/command_args.h"
#include "platform/webview/invoke.h"

namespace platform {

namespace {

Result<int> read_status(const json::Value& v) {
    using Kind = json::Value::Kind;
    if (v.kind == Kind::Int && v.i >= std::numeric_limits<int32_t>::min()) {
        return static_cast<int>(v.i);
    }
    if (v.kind == Kind::UInt && v.u <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
        return static_cast<int>(v.u);
    }
    if (v.kind == Kind::Int || v.kind == Kind::UInt) return err(json::invalid_value(v, "i32"));
    return err(json::invalid_type(v, "i32"));
}

}  // namespace

bool Process::handle(Invoke& call, std::string_view cmd) {
    if (cmd == "exit") {
        auto code = arg<int>(call.body, call.command, "code", read_status);
        if (!code) {
            call.reject(code.error());
            return true;
        }
        // The answer goes out first: the page may still be there to read it.
        call.resolve("null");
        call.app->exit(*code);
        return true;
    }
    if (cmd == "restart") {
        call.reject("restart is not available");
        return true;
    }
    return false;
}

}  // namespace platform
