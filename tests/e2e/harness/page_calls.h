#pragma once
// Scripts for the page driver that make command calls as a page does.
#include <cstdint>
#include <string>
#include <string_view>

namespace e2e {

// A JavaScript string literal holding `s`.
std::string js_string(std::string_view s);

// Sends a call as the page API does, but with the arguments' JSON text as given (so that it
// can hold what no script object can, such as a key twice or an exponent), and returns the
// reply's JSON text as it reaches the page: {"id":ID,"ok":true,"value":VALUE} or
// {"id":ID,"ok":false,"error":TEXT}. The id must not be one the page API uses (it counts from 1).
std::string raw_call_script(uint64_t id, std::string_view cmd, std::string_view args_json);

// The same with the whole call's text given by a JavaScript expression, so that a test can
// build it at any size in the page.
std::string call_text_script(uint64_t id, std::string_view text_js);

}  // namespace e2e
