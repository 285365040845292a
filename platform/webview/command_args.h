#pragma once
// Reading the arguments of a command call by key, with the error texts that pages receive:
// every failure reads "invalid args `KEY` for command `COMMAND`: REASON".
#include <string>
#include <string_view>
#include <vector>

#include "platform/util/json.h"
#include "platform/util/result.h"
#include "platform/webview/invoke.h"

namespace platform {

// The value under key in the call's payload. A payload that is no object has no keys; of a
// key given twice the last value counts, as in any JSON object read into a map.
Result<const json::Value*> arg_value(const InvokeBody& body, std::string_view command,
                                     std::string_view key);

// "invalid args `{key}` for command `{command}`: {message}"
std::string arg_error(std::string_view command, std::string_view key, std::string_view message);

// The argument read by read (a function from json::Value to Result<T>), whose message is
// wrapped like every other argument error.
template <class T, class Read>
Result<T> arg(const InvokeBody& body, std::string_view command, std::string_view key, Read&& read) {
    auto v = arg_value(body, command, key);
    if (!v) return Error{v.error()};
    Result<T> r = read(**v);
    if (!r) return Error{arg_error(command, key, r.error())};
    return r;
}

Result<bool> arg_bool(const InvokeBody& body, std::string_view command, std::string_view key);
Result<std::string> arg_string(const InvokeBody& body, std::string_view command,
                               std::string_view key);
Result<std::vector<std::string>> arg_string_list(const InvokeBody& body, std::string_view command,
                                                 std::string_view key);

template <class T>
Result<T> arg_record(const InvokeBody& body, std::string_view command, std::string_view key,
                     const json::Record<T>& record) {
    return arg<T>(body, command, key,
                  [&](const json::Value& v) { return json::read_record(v, record); });
}

// The same, for the call being handled.
inline Result<bool> arg_bool(const Invoke& call, std::string_view key) {
    return arg_bool(call.body, call.command, key);
}
inline Result<std::string> arg_string(const Invoke& call, std::string_view key) {
    return arg_string(call.body, call.command, key);
}
inline Result<std::vector<std::string>> arg_string_list(const Invoke& call, std::string_view key) {
    return arg_string_list(call.body, call.command, key);
}
template <class T>
Result<T> arg_record(const Invoke& call, std::string_view key, const json::Record<T>& record) {
    return arg_record(call.body, call.command, key, record);
}

}  // namespace platform
