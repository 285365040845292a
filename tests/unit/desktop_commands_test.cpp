// The dispatcher and the desktop commands on plain calls. No application exists here (the
// call's app is null), so only what a command does before it needs the application can run:
// name matching, argument reading and the answers of the commands that touch nothing. A
// command that reached for the application before its arguments were read would crash here.
#include "desktop_commands.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "platform/util/json.h"

namespace plenvak {
namespace {

// Every answer a call receives, in order: "ok JSON" or "error TEXT".
class Recorder final : public platform::Responder {
  public:
    // The prefix tells success from failure, so one comparison covers both the outcome and its
    // text.
    void resolve(std::string json_text) override { answers.push_back("ok " + json_text); }
    void reject(std::string error) override { answers.push_back("error " + error); }
    // Kept as a list so that a second answer, or none at all, fails the comparison with a
    // one-element list.
    std::vector<std::string> answers;
};

struct Call {
    platform::Invoke invoke;
    // Shared with the invoke's responder: the command answers through that pointer and the test
    // reads through this one, which keeps the answers alive even if the command lets go of the
    // responder.
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

// Not valid JSON, so it cannot clash with a real payload. call_of compares it by content, since
// the other side is a std::string.
const char* const bytes_payload = "<bytes>";

// A call of command; payload is JSON text, or bytes_payload for a raw byte payload.
Call call_of(std::string command, const std::string& payload) {
    Call c;
    c.invoke.command = std::move(command);
    c.invoke.responder = c.recorder;
    if (payload == bytes_payload) {
        c.invoke.body.raw = true;
        c.invoke.body.bytes = "\x01\x02\x03";
    } else {
        auto v = platform::json::parse(payload);
        EXPECT_TRUE(v.ok()) << payload;
        // After a failed parse the test is already marked as failed, and the body keeps its
        // default JSON.
        if (v) c.invoke.body.json = *v;
    }
    return c;
}

std::string wrapped(const std::string& key, const std::string& command,
                    const std::string& message) {
    // Includes the `error ` that Recorder puts before a rejection, so the result compares directly
    // with a recorded answer.
    return "error invalid args `" + key + "` for command `" + command + "`: " + message;
}

std::string missing(const std::string& key, const std::string& command) {
    // For key `body` of `notify` this gives: error invalid args `body` for command `notify`:
    // command notify missing required key body. The command is named twice, once by the frame and
    // once by the reason.
    return wrapped(key, command, "command " + command + " missing required key " + key);
}

std::string bytes(const std::string& key, const std::string& command) {
    return wrapped(key, command,
                   "command " + command + " expected a value for key " + key +
                       " but the IPC call used a bytes payload");
}

TEST(Dispatch, UnknownNamesAreNotHandledNorAnswered) {
    // Near misses of real names: other case, a space or newline at an end, a hyphen, a cut or
    // lengthened name, a plugin prefix. Refusing them holds the match to the whole name, character
    // for character.
    const char* const names[] = {
        "",
        "Notify",
        "DESKTOP_INFO",
        "desktop_info ",
        " desktop_set",
        "desktop-set",
        "set_fullscreen\n",
        "capture",
        "capture_",
        "trim_memory2",
        "plugin:notification|notify",
        "Toast_push",
        "toast_hover ",
    };
    for (const char* name : names) {
        Call c = call_of(name, "{}");
        // False with no answer leaves the responder untouched, so the caller is still free to
        // answer the call.
        EXPECT_FALSE(dispatch_command(c.invoke)) << name;
        EXPECT_TRUE(c.recorder->answers.empty()) << name;
    }
}

TEST(Dispatch, ArgumentErrorsAreTheAnswerInReadingOrder) {
    struct Case {
        std::string command, payload, answer;
    };
    // The rows stop at argument errors, since complete arguments would lead these commands on to
    // the null application. Rows with several keys missing fix the order of reading: an empty
    // payload for `notify` names `title`, and `body` comes up only once the title is there. For
    // `set_ptt`, `enabled` comes before `code`. Swapping two reads in a command would therefore
    // change its answer.
    const Case cases[] = {
        {"notify", "{}", missing("title", "notify")},
        {"notify", R"({"title":"T"})", missing("body", "notify")},
        {"notify", R"({"body":"B"})", missing("title", "notify")},
        {"notify", R"({"Title":"T","Body":"B"})", missing("title", "notify")},
        {"notify", R"({"title":1,"body":"B"})",
         wrapped("title", "notify", "invalid type: integer `1`, expected a string")},
        {"notify", R"({"title":"T","body":null})",
         wrapped("body", "notify", "invalid type: unit value, expected a string")},
        {"notify", R"(["T","B"])", missing("title", "notify")},
        {"notify", bytes_payload, bytes("title", "notify")},

        {"desktop_set", "{}", missing("args", "desktop_set")},
        {"desktop_set", R"({"closeToTray":false})", missing("args", "desktop_set")},
        {"desktop_set", R"({"args":"x"})",
         wrapped("args", "desktop_set", R"(invalid type: string "x", expected struct SetArgs)")},
        {"desktop_set", R"({"args":null})",
         wrapped("args", "desktop_set", "invalid type: unit value, expected struct SetArgs")},
        {"desktop_set", R"({"args":{"closeToTray":false,"closeToTray":true}})",
         wrapped("args", "desktop_set", "duplicate field `closeToTray`")},
        {"desktop_set", R"({"args":{"autostart":"yes"}})",
         wrapped("args", "desktop_set", R"(invalid type: string "yes", expected a boolean)")},
        {"desktop_set", R"({"args":[true]})",
         wrapped("args", "desktop_set",
                 "invalid length 1, expected struct SetArgs with 2 elements")},
        {"desktop_set", R"({"args":[true,null,false]})",
         wrapped("args", "desktop_set", "invalid length 3, expected fewer elements in array")},
        {"desktop_set", bytes_payload, bytes("args", "desktop_set")},

        {"set_keys", "{}", missing("mute", "set_keys")},
        {"set_keys", R"({"deafen":""})", missing("mute", "set_keys")},
        {"set_keys", R"({"mute":""})", missing("deafen", "set_keys")},
        {"set_keys", R"({"mute":"KeyM","deafen":false})",
         wrapped("deafen", "set_keys", "invalid type: boolean `false`, expected a string")},
        {"set_keys", bytes_payload, bytes("mute", "set_keys")},

        {"set_ptt", "{}", missing("enabled", "set_ptt")},
        {"set_ptt", R"({"code":"KeyV"})", missing("enabled", "set_ptt")},
        {"set_ptt", R"({"enabled":true})", missing("code", "set_ptt")},
        {"set_ptt", R"({"enabled":"yes","code":"KeyV"})",
         wrapped("enabled", "set_ptt", R"(invalid type: string "yes", expected a boolean)")},
        {"set_ptt", R"({"enabled":true,"code":null})",
         wrapped("code", "set_ptt", "invalid type: unit value, expected a string")},
        {"set_ptt", bytes_payload, bytes("enabled", "set_ptt")},

        {"set_fullscreen", "{}", missing("on", "set_fullscreen")},
        {"set_fullscreen", R"({"on":"yes"})",
         wrapped("on", "set_fullscreen", R"(invalid type: string "yes", expected a boolean)")},
        {"set_fullscreen", R"({"on":0})",
         wrapped("on", "set_fullscreen", "invalid type: integer `0`, expected a boolean")},
        {"set_fullscreen", bytes_payload, bytes("on", "set_fullscreen")},

        {"set_in_call", "{}", missing("on", "set_in_call")},
        {"set_in_call", R"({"on":1})",
         wrapped("on", "set_in_call", "invalid type: integer `1`, expected a boolean")},
        {"set_in_call", R"({"on":{}})",
         wrapped("on", "set_in_call", "invalid type: map, expected a boolean")},
        {"set_in_call", bytes_payload, bytes("on", "set_in_call")},

        {"toast_push", "{}", missing("item", "toast_push")},
        {"toast_push", R"({"item":{"tag":"t","title":"T"}})",
         wrapped("item", "toast_push", "missing field `body`")},
        {"toast_push", R"({"item":{"tag":"t","title":"T","body":"B","ttl":-1}})",
         wrapped("item", "toast_push", "invalid value: integer `-1`, expected u32")},
        {"toast_push", R"({"item":true})",
         wrapped("item", "toast_push", "invalid type: boolean `true`, expected struct Item")},
        {"toast_push", bytes_payload, bytes("item", "toast_push")},
        {"toast_click", "{}", missing("tag", "toast_click")},
        {"toast_click", R"({"tag":null})",
         wrapped("tag", "toast_click", "invalid type: unit value, expected a string")},
        {"toast_close", R"({"Tag":"t"})", missing("tag", "toast_close")},
        {"toast_close", R"({"tag":["t"]})",
         wrapped("tag", "toast_close", "invalid type: sequence, expected a string")},
        {"toast_hover", "{}", missing("on", "toast_hover")},
        {"toast_hover", R"({"on":"true"})",
         wrapped("on", "toast_hover", R"(invalid type: string "true", expected a boolean)")},
    };
    for (const auto& c : cases) {
        Call call = call_of(c.command, c.payload);
        // True means that the name was found, not that the command succeeded; a call with a wrong
        // argument is still handled, by a rejection.
        EXPECT_TRUE(dispatch_command(call.invoke)) << c.command << " " << c.payload;
        // Comparing with a one-element list demands exactly one answer, so a command must stop at
        // its first bad argument instead of rejecting again for the next.
        EXPECT_EQ(call.recorder->answers, std::vector<std::string>{c.answer})
            << c.command << " " << c.payload;
    }
}

TEST(Dispatch, CommandsWithoutEffectAnswerNullWhateverThePayload) {
    for (const char* command : {"trim_memory", "capture_key"}) {
        // An array, a null and raw bytes have no keys to find, so a command that tried to read a
        // required argument would answer with an error here.
        for (const char* payload : {"{}", R"({"on":true,"x":[1]})", "[1]", "null", bytes_payload}) {
            Call call = call_of(command, payload);
            EXPECT_TRUE(dispatch_command(call.invoke)) << command << " " << payload;
            EXPECT_EQ(call.recorder->answers, std::vector<std::string>{"ok null"})
                << command << " " << payload;
        }
    }
}

// The capture tasks' bodies, run here on the test's thread.
TEST(CaptureTasks, AnswerFromTheirArguments) {
    const std::string unsupported = "error screen capture is Windows only";
    struct Case {
        // Called directly, past the dispatcher. The command's name is still set in the call
        // because the argument errors quote it.
        void (*task)(platform::Invoke&);
        std::string command, payload, answer;
    };
    // capture_thumbs reads `ids` before it reports that capture is unsupported: an empty list
    // passes and gets the general refusal, while a missing or mistyped one gets its own message.
    // capture_start does the same with `onData`. capture_sources and capture_stop give their usual
    // answer even to raw bytes, and stopping succeeds although no capture was started.
    const Case cases[] = {
        {capture_sources, "capture_sources", "{}", unsupported},
        {capture_sources, "capture_sources", bytes_payload, unsupported},

        {capture_thumbs, "capture_thumbs", R"({"ids":["screen:0","window:12"]})", unsupported},
        {capture_thumbs, "capture_thumbs", R"({"ids":[]})", unsupported},
        {capture_thumbs, "capture_thumbs", "{}", missing("ids", "capture_thumbs")},
        {capture_thumbs, "capture_thumbs", R"({"ids":"screen:0"})",
         wrapped("ids", "capture_thumbs",
                 R"(invalid type: string "screen:0", expected a sequence)")},
        {capture_thumbs, "capture_thumbs", R"({"ids":{"0":"a"}})",
         wrapped("ids", "capture_thumbs", "invalid type: map, expected a sequence")},
        {capture_thumbs, "capture_thumbs", R"({"ids":["a",7]})",
         wrapped("ids", "capture_thumbs", "invalid type: integer `7`, expected a string")},
        {capture_thumbs, "capture_thumbs", bytes_payload, bytes("ids", "capture_thumbs")},

        {capture_start, "capture_start", R"({"onData":"__CHANNEL__:7","args":{"id":"screen:0"}})",
         unsupported},
        {capture_start, "capture_start", R"({"args":{"id":"screen:0"}})",
         missing("onData", "capture_start")},
        {capture_start, "capture_start", bytes_payload, bytes("onData", "capture_start")},

        {capture_stop, "capture_stop", "{}", "ok null"},
        {capture_stop, "capture_stop", R"(["x"])", "ok null"},
        {capture_stop, "capture_stop", bytes_payload, "ok null"},
    };
    for (const auto& c : cases) {
        Call call = call_of(c.command, c.payload);
        // The task must answer before it returns, as the recorder is read at once without waiting.
        c.task(call.invoke);
        EXPECT_EQ(call.recorder->answers, std::vector<std::string>{c.answer})
            << c.command << " " << c.payload;
    }
}

TEST(CaptureTasks, AChannelValueOfAnotherFormIsRefusedAsTheArgument) {
    // The reason is the framework's own; what matters is that it names the argument.
    for (const char* value : {R"("7")", R"("__CHANNEL__:")", "7", "null"}) {
        // The accepted form, used in the table of capture tasks, is a string of `__CHANNEL__:` and
        // a number. The values here are the number alone as a string, the prefix without a number,
        // a bare number and null. No `args` is given either, so the error must come from `onData`
        // first.
        Call call = call_of("capture_start", std::string(R"({"onData":)") + value + "}");
        capture_start(call.invoke);
        // Stops the test when there is no answer, since the next check indexes the first one.
        ASSERT_EQ(call.recorder->answers.size(), 1u) << value;
        // An empty message makes wrapped return just the frame, up to the colon and space, so the
        // reason that follows is left open.
        EXPECT_TRUE(call.recorder->answers[0].starts_with(wrapped("onData", "capture_start", "")))
            << call.recorder->answers[0];
    }
}

}  // namespace
}  // namespace plenvak
