// A command call's payload, as the page sends it, read the way the commands read it: by key,
// typed, and as the record of `desktop_set`. Every fault is an error text, never a crash.
#include "fuzz.h"
#include "platform/webview/command_args.h"
#include "set_args.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto payload = platform::json::parse(fuzz::text(data, size));
    if (!payload) return 0;
    platform::InvokeBody body;
    body.json = std::move(*payload);
    constexpr std::string_view command = "desktop_set";

    auto args = platform::arg_record(body, command, "args", plenvak::setargs_record());
    if (!args)
        fuzz::check(args.error().starts_with("invalid args `args`"), "error text", args.error());
    if (const auto* value = body.json.find("args")) (void)plenvak::read_set_args(*value);
    for (const auto& [key, value] : body.json.obj) (void)plenvak::setargs_field(key);

    (void)platform::arg_bool(body, command, "on");
    (void)platform::arg_string(body, command, "title");
    (void)platform::arg_string_list(body, command, "ids");
    return 0;
}
