/*
 * Builds JavaScript that sends a call as one window event and resolves with the reply event of the
 * same id.
 */
#include "harness/page_calls.h"

#include <nlohmann/json.hpp>

namespace e2e {

std::string js_string(std::string_view s) {
    // JSON escaping supplies the quotes and escapes any quotes, backslashes and control characters
    // inside.
    return nlohmann::json(std::string(s)).dump();
}

std::string raw_call_script(uint64_t id, std::string_view cmd, std::string_view args_json) {
    const std::string call = R"({"id":)" + std::to_string(id) + R"(,"cmd":)" + js_string(cmd) +
                             R"(,"args":)" + std::string(args_json) + "}";
    // Encoded a second time, so the script holds the call's JSON text as a string literal.
    return call_text_script(id, js_string(call));
}

std::string call_text_script(uint64_t id, std::string_view text_js) {
    // The script listens before it dispatches, so even an immediate reply is caught.
    return "const id = " + std::to_string(id) + ";\nconst text = " + std::string(text_js) + R"(;
return await new Promise((resolve) => {
    const on = (e) => {
        let reply;
        try { reply = JSON.parse(e.detail); } catch (_) { return; }
        if (reply.id !== id) return;
        removeEventListener('__shell:reply', on);
        resolve(e.detail);
    };
    addEventListener('__shell:reply', on);
    dispatchEvent(new CustomEvent('__shell:invoke', {detail: text}));
});)";
}

}  // namespace e2e
