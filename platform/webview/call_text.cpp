/*
 * Turns the JSON text of a command call into a CallText: an id, a command name and a body holding
 * either raw bytes or a JSON value. read_call does the parsing and passes a "raw" member through
 * decode_base64. read_relayed_call wraps it for text that comes with a separate envelope, checking
 * the envelope's size before parsing and its id and command afterwards. Failures travel back as
 * Error values, and the functions share no state.
 */
#include "platform/webview/call_text.h"

#include "platform/util/json.h"

namespace platform {

namespace {

// Gives -1 for '=' too, so padding anywhere but at the end fails as a bad digit.
int base64_digit(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

Error invalid_call(std::string_view why) {
    return Error{"invalid command call: " + std::string(why)};
}

}  // namespace

std::string call_too_large(size_t size) {
    return "command call of " + std::to_string(size) + " bytes is larger than the limit of " +
           std::to_string(max_call_size) + " bytes";
}

std::optional<uint64_t> envelope_count(double value) {
    // Written as a negated range test so that NaN fails as well; the cast below is defined only
    // for values in range. The bound is 2^53 - 1, up to which a double holds every integer
    // exactly.
    if (!(value >= 0 && value <= 9007199254740991.0)) return std::nullopt;
    auto count = static_cast<uint64_t>(value);
    // Refuses fractions: 2.5 is cut to 2, which no longer equals the input.
    if (static_cast<double>(count) != value) return std::nullopt;
    return count;
}

Result<void> check_envelope(const CallEnvelope& envelope) {
    if (envelope.size > max_call_size) return Error{call_too_large(envelope.size)};
    return {};
}

Result<CallText> read_relayed_call(const CallEnvelope& envelope, std::string_view text) {
    if (auto size = check_envelope(envelope); !size) return Error{size.error()};
    auto read = read_call(text);
    if (!read) return read;
    if (read->id != envelope.id || read->command != envelope.command)
        return invalid_call("its id or name is written twice");
    return read;
}

Result<std::string> decode_base64(std::string_view text) {
    if (text.size() % 4 != 0) return invalid_call("raw bytes are not base64");
    size_t padding = 0;
    // Strips at most two '='; a third stays among the digits and is refused there.
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=')
        ++padding;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    uint32_t acc = 0;
    size_t digits = text.size() - padding;
    for (size_t i = 0; i < digits; ++i) {
        int d = base64_digit(static_cast<unsigned char>(text[i]));
        if (d < 0) return invalid_call("raw bytes are not base64");
        acc = (acc << 6) | uint32_t(d);
        if (i % 4 == 3) {
            out.push_back(char(acc >> 16));
            out.push_back(char(acc >> 8));
            out.push_back(char(acc));
            acc = 0;
        }
    }
    // The last group: two digits give one byte, three give two; unused bits must be zero.
    size_t rest = digits % 4;
    if (rest == 1) return invalid_call("raw bytes are not base64");
    if (rest == 2) {
        // "QQ==" leaves acc = 16 * 64 + 16 = 1040, whose low four bits are zero, and 1040 >> 4 is
        // 65, "A". "QR==" would leave 1 there and is refused, so each byte string has just one
        // accepted spelling.
        if (acc & 0xf) return invalid_call("raw bytes are not base64");
        out.push_back(char(acc >> 4));
    } else if (rest == 3) {
        if (acc & 0x3) return invalid_call("raw bytes are not base64");
        out.push_back(char(acc >> 10));
        out.push_back(char(acc >> 2));
    }
    return out;
}

Result<CallText> read_call(std::string_view text) {
    if (text.size() > max_call_size) return Error{call_too_large(text.size())};
    // The message's own object, its id and its name besides the arguments' own values. Raw
    // bytes take one value where the arguments would be.
    auto parsed = json::parse(text, max_call_values + 3);
    if (!parsed) return invalid_call(parsed.error());
    json::Value& msg = *parsed;
    if (!msg.is_object()) return invalid_call("not an object");
    const json::Value* id = msg.find("id");
    const json::Value* cmd = msg.find("cmd");
    if (!id || id->kind != json::Value::Kind::UInt) return invalid_call("no id");
    if (!cmd || !cmd->is_string()) return invalid_call("no command name");
    CallText out;
    out.id = id->u;
    out.command = cmd->s;
    const json::Value* raw = msg.find("raw");
    const json::Value* args = msg.find("args");
    // "raw" wins when both members are present; "args" is then ignored.
    if (raw) {
        if (!raw->is_string()) return invalid_call("raw bytes are not base64");
        auto bytes = decode_base64(raw->s);
        if (!bytes) return Error{bytes.error()};
        out.body.raw = true;
        out.body.bytes = std::move(*bytes);
    } else if (args) {
        // Walks the members itself because args points to const, and the value has to be moved out
        // of the local message.
        for (auto& [key, value] : msg.obj)
            if (key == "args") {
                out.body.json = std::move(value);
                break;
            }
    } else {
        out.body.json = json::Value::object({});
    }
    return out;
}

}  // namespace platform
