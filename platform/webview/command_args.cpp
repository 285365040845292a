/*
 * Looks up one named argument in a call's payload and turns every failure into the same wording.
 * arg_value finds the raw value, the typed readers pass it through the arg template with a json
 * conversion function, and arg_error wraps the reason from either step with key and command.
 */
#include "platform/webview/command_args.h"

namespace platform {

std::string arg_error(std::string_view command, std::string_view key, std::string_view message) {
    std::string out = "invalid args `";
    out += key;
    out += "` for command `";
    out += command;
    out += "`: ";
    out += message;
    return out;
}

Result<const json::Value*> arg_value(const InvokeBody& body, std::string_view command,
                                     std::string_view key) {
    std::string cmd(command), k(key);
    if (body.raw) {
        return err(arg_error(command, key,
                             "command " + cmd + " expected a value for key " + k +
                                 " but the IPC call used a bytes payload"));
    }
    const json::Value* found = nullptr;
    if (body.json.is_object()) {
        for (const auto& [name, value] : body.json.obj) {
            // No break here: the scan goes on, so a later duplicate replaces an earlier one, and
            // {"a":1,"a":2} gives 2.
            if (name == key) found = &value;
        }
    }
    if (!found) {
        return err(arg_error(command, key, "command " + cmd + " missing required key " + k));
    }
    // Points into body, so it is valid only while body lives and is not changed.
    return found;
}

Result<bool> arg_bool(const InvokeBody& body, std::string_view command, std::string_view key) {
    return arg<bool>(body, command, key, json::as_bool);
}

Result<std::string> arg_string(const InvokeBody& body, std::string_view command,
                               std::string_view key) {
    return arg<std::string>(body, command, key, json::as_string);
}

Result<std::vector<std::string>> arg_string_list(const InvokeBody& body, std::string_view command,
                                                 std::string_view key) {
    return arg<std::vector<std::string>>(body, command, key, json::as_string_list);
}

}  // namespace platform
