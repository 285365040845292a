// A command call as the relay hands it to the shell, on any bytes: the text, and the envelope
// that the relay reads from it the way the page's script does (the last of duplicate members,
// any number that is a safe integer). An accepted call names what the envelope named, holds
// no more values than the limit and carries raw bytes whose base64 is the text that was sent;
// a refusal is one of the call's error texts; an envelope that disagrees with the text, or
// says the call is too long, is refused whatever the text is.
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "fuzz.h"
#include "platform/util/json.h"
#include "platform/webview/call_text.h"
#include "tests/base64.h"

namespace json = platform::json;
using platform::CallEnvelope;
using platform::max_call_size;
using platform::max_call_values;

namespace {

size_t values_in(const json::Value& v) {
    size_t n = 1;
    for (const auto& element : v.arr) n += values_in(element);
    for (const auto& [key, member] : v.obj) n += values_in(member);
    return n;
}

// The text's length as the page counts it, in UTF-16 units; none for text that is no UTF-8,
// which a page cannot send.
std::optional<uint64_t> utf16_length(std::string_view text) {
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return {};
    uint64_t units = 0;
    for (const char* p = text.data(); p < text.data() + text.size(); p = g_utf8_next_char(p))
        units += g_utf8_get_char(p) > 0xffff ? 2 : 1;
    return units;
}

// What the relay reads of the call before handing it over; none where it hands nothing over.
struct Relayed {
    uint64_t id;
    std::string command;
    uint64_t size;
};

std::optional<Relayed> relay_envelope(std::string_view text) {
    auto units = utf16_length(text);
    if (!units) return {};
    auto head = nlohmann::json::parse(text, nullptr, false);
    if (head.is_discarded() || !head.is_object()) return {};
    auto id = head.find("id");
    auto cmd = head.find("cmd");
    if (id == head.end() || !id->is_number() || cmd == head.end() || !cmd->is_string()) return {};
    auto count = platform::envelope_count(id->get<double>());
    if (!count) return {};
    return Relayed{*count, cmd->get<std::string>(), *units};
}

bool is_call_error(const std::string& error) {
    return error.starts_with("invalid command call: ") || error.starts_with("command call of ");
}

void check_accepted(const platform::CallText& call, const CallEnvelope& envelope,
                    std::string_view text) {
    fuzz::check(call.id == envelope.id, "the call's id is the envelope's", text);
    fuzz::check(call.command == envelope.command, "the call's command is the envelope's", text);
    fuzz::check(text.size() <= max_call_size, "no text over the limit is accepted", text);
    auto message = json::parse(text);
    fuzz::check(bool(message), "an accepted call is JSON", text);
    const json::Value* raw = message->find("raw");
    const json::Value* args = message->find("args");
    if (raw) {
        fuzz::check(call.body.raw, "raw bytes are read as raw bytes", text);
        fuzz::check(raw->is_string() && tests::base64(call.body.bytes) == raw->s,
                    "raw bytes are the ones their base64 names", text);
    } else {
        fuzz::check(!call.body.raw, "arguments are read as JSON", text);
        fuzz::check(values_in(call.body.json) <= max_call_values,
                    "no arguments over the limit of values are accepted", text);
        if (args)
            fuzz::check(json::write(call.body.json) == json::write(*args),
                        "the arguments are the first ones sent", text);
        else
            fuzz::check(call.body.json.is_object() && call.body.json.obj.empty(),
                        "a call without arguments has an empty object", text);
    }
}

void check_refused(const CallEnvelope& envelope, std::string_view text, const char* why) {
    auto read = platform::read_relayed_call(envelope, text);
    fuzz::check(!read, why, text);
    fuzz::check(is_call_error(read.error()), "a refusal is a call's error text", read.error());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text = fuzz::text(data, size);

    // The reader on its own: a call or one of its error texts.
    auto plain = platform::read_call(text);
    if (!plain)
        fuzz::check(is_call_error(plain.error()), "a refusal is a call's error text",
                    plain.error());

    // A number of the envelope, from the input's first bytes.
    if (size >= sizeof(double)) {
        double number;
        std::memcpy(&number, data, sizeof number);
        auto count = platform::envelope_count(number);
        bool whole = number >= 0 && number <= 9007199254740991.0 && number == std::floor(number);
        fuzz::check(count.has_value() == whole, "a count is a safe whole number");
        if (count) fuzz::check(static_cast<double>(*count) == number, "a count keeps its value");
    }

    auto relayed = relay_envelope(text);
    if (!relayed) return 0;
    const CallEnvelope envelope{relayed->id, relayed->command, relayed->size};
    auto read = platform::read_relayed_call(envelope, text);
    if (read)
        check_accepted(*read, envelope, text);
    else
        fuzz::check(is_call_error(read.error()), "a refusal is a call's error text", read.error());
    if (read) fuzz::check(bool(plain), "a relayed call that is accepted reads on its own", text);

    // Envelopes that name another id or command than the text's first ones.
    uint64_t other_id = (plain ? plain->id : envelope.id) + 1;
    std::string other_command = (plain ? plain->command : relayed->command) + "x";
    check_refused({other_id, envelope.command, envelope.size}, text,
                  "a call with another id than the envelope's is refused");
    check_refused({envelope.id, other_command, envelope.size}, text,
                  "a call with another command than the envelope's is refused");
    auto too_long =
        platform::read_relayed_call({envelope.id, envelope.command, max_call_size + 1}, text);
    fuzz::check(!too_long && too_long.error() == platform::call_too_large(max_call_size + 1),
                "a call too long by the relay's count is refused as such", text);
    return 0;
}
