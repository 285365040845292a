// The desktop commands in the real app: what the web client's page gets back from each, what
// reaches the disk (the settings file, the autostart entry) and the desktop's notification
// service (a recording stand-in on the test bus), and the popup window's refusal of them.
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "fakes/notification_server.h"
#include "harness/app_test.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Written out by hand because expect_value compares bytes, so the order of the keys counts here;
// tests that go through invoke parse this text first and compare values. Only the two flags vary:
// info_json(true, false) holds `"closeToTray":true` and `"autostart":false`.
std::string info_json(bool close_to_tray, bool autostart) {
    return std::string(R"({"version":"0.4.1","platform":"linux","closeToTray":)") +
           (close_to_tray ? "true" : "false") + R"(,"autostart":)" +
           (autostart ? "true" : "false") +
           R"(,"pttEnabled":false,"pttKey":"Backquote","pttMethod":"hotkey"})";
}

// Two families of helpers. expect_null and expect_error go through invoke, take their arguments as
// JavaScript expressions and compare parsed results; expect_value and expect_refusal go through
// raw, take JSON text and compare the whole reply, id included.
class Commands : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        // The base set-up comes first because the server connects to the desktop's bus as it is
        // built. It owns its name once built, so it is in place before a test opens a client.
        server_.emplace(desktop().bus.address());
    }

    void expect_null(const Client& c, std::string_view cmd, std::string_view args = "{}") {
        EvalResult a = invoke(c, cmd, args);
        EXPECT_TRUE(a.ok) << cmd << " " << args << ": " << a.error;
        EXPECT_EQ(a.value, nullptr) << cmd << " " << args;
    }
    void expect_error(const Client& c, std::string_view cmd, std::string_view args,
                      const std::string& error) {
        EvalResult a = invoke(c, cmd, args);
        EXPECT_FALSE(a.ok) << cmd << " " << args << " answered " << a.value;
        EXPECT_EQ(a.error, error) << cmd << " " << args;
    }
    // The reply's JSON text, byte for byte, for a call whose arguments are JSON text.
    std::string raw(const Client& c, std::string_view cmd, std::string_view args_json) {
        EvalResult r = raw_call(c, cmd, args_json);
        EXPECT_TRUE(r.ok) << r.error;
        // A result that is not a string is dumped rather than read as one, so the caller's
        // comparison fails with the odd value in view instead of throwing.
        return r.value.is_string() ? r.value.get<std::string>() : r.value.dump();
    }
    // The call's reply is `{"id":ID,"ok":true,"value":VALUE}`, byte for byte.
    void expect_value(const Client& c, std::string_view cmd, std::string_view args_json,
                      const std::string& value) {
        // The call needs a statement of its own: last_raw_id() must be read after raw() has run,
        // and the order in which the arguments of one comparison are evaluated is not fixed.
        std::string reply = raw(c, cmd, args_json);
        EXPECT_EQ(reply, R"({"id":)" + std::to_string(last_raw_id()) + R"(,"ok":true,"value":)" +
                             value + "}");
    }
    // The call's reply is `{"id":ID,"ok":false,"error":TEXT}`, byte for byte.
    void expect_refusal(const Client& c, std::string_view cmd, std::string_view args_json,
                        const std::string& error) {
        std::string reply = raw(c, cmd, args_json);
        // dump() adds the quotes and escapes the text as JSON, so an error holding "yes" in quotes
        // is expected as \"yes\" in the reply.
        EXPECT_EQ(reply, R"({"id":)" + std::to_string(last_raw_id()) + R"(,"ok":false,"error":)" +
                             json(error).dump() + "}");
    }

    // Optional because the bus address is not at hand until SetUp runs. As a member of the derived
    // class it is destroyed before the members of AppTest.
    std::optional<NotificationServer> server_;
};

TEST_F(Commands, DesktopInfoAnswersTheRecordInItsKeyOrder) {
    Client c = open();
    expect_value(c, "desktop_info", "{}", info_json(true, false));
    // a payload it does not read changes nothing
    expect_value(c, "desktop_info", R"({"closeToTray":false})", info_json(true, false));
    // Answering with the defaults does not write them out.
    EXPECT_FALSE(fs::exists(settings_file(profile())));
}

// closeToTray goes from its default true to false, back to true and to false again, so each step
// differs from the state before it and a call that changed nothing would show.
TEST_F(Commands, DesktopSetSavesCloseToTray) {
    Client c = open();
    expect_value(c, "desktop_set", R"({"args":{"closeToTray":false}})", info_json(false, false));
    // The whole file is pinned: two-space indent, no newline at the end, the ptt fields written
    // with their defaults although the call did not name them, and no autostart key.
    EXPECT_EQ(read_if_any(settings_file(profile())),
              "{\n  \"closeToTray\": false,\n  \"pttEnabled\": false,\n  \"pttKey\": "
              "\"Backquote\"\n}");
    // A separate call shows that the app kept the value and did not merely echo it in the reply.
    EXPECT_EQ(invoke(c, "desktop_info").value, json::parse(info_json(false, false)));

    // a key that names no field is skipped; the array form sets by position
    EvalResult a = invoke(c, "desktop_set", "{args: {closeToTray: true, theme: 'dark'}}");
    EXPECT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.value, json::parse(info_json(true, false)));
    EXPECT_EQ(read_if_any(settings_file(profile())),
              "{\n  \"closeToTray\": true,\n  \"pttEnabled\": false,\n  \"pttKey\": "
              "\"Backquote\"\n}");
    // Position 0 is closeToTray and position 1 is autostart. The null leaves autostart as it was,
    // so [false, null] ends in info_json(false, false).
    a = invoke(c, "desktop_set", "{args: [false, null]}");
    EXPECT_EQ(a.value, json::parse(info_json(false, false))) << a.error;
    // A missing file becomes empty text, in which find returns npos, so the check fails cleanly
    // instead of reading an empty optional.
    EXPECT_NE(read_if_any(settings_file(profile())).value_or("").find("\"closeToTray\": false"),
              std::string::npos);
}

// A missing field and a null field both mean "leave as is". Null is not read as false: closeToTray
// still answers true, its default.
TEST_F(Commands, DesktopSetWithNothingToChangeWritesNoFile) {
    Client c = open();
    for (const char* args : {"{args: {}}", "{args: {closeToTray: null, autostart: null}}"}) {
        EvalResult a = invoke(c, "desktop_set", args);
        EXPECT_TRUE(a.ok) << args << ": " << a.error;
        EXPECT_EQ(a.value, json::parse(info_json(true, false))) << args;
    }
    EXPECT_FALSE(fs::exists(settings_file(profile())));
    EXPECT_FALSE(fs::exists(autostart_folder(profile()) / "Plenvak.desktop"));
}

// Nearly all of these calls carry a false meant for closeToTray, so a call applied in part before
// its refusal would turn the true expected at the end into false.
TEST_F(Commands, DesktopSetRefusalsChangeNothing) {
    Client c = open();
    // Sent as JSON text because a JavaScript object literal keeps one value per key, and the
    // duplicate would be gone before the call was made.
    expect_refusal(c, "desktop_set", R"({"args":{"closeToTray":false,"closeToTray":false}})",
                   "invalid args `args` for command `desktop_set`: duplicate field `closeToTray`");
    expect_error(c, "desktop_set", "{closeToTray: false}",
                 "invalid args `args` for command `desktop_set`: command desktop_set missing "
                 "required key args");
    // The array form needs exactly two elements, null standing for an unchanged one. Too few and
    // too many are refused with different texts: length 1 names the struct, length 3 the array.
    expect_error(c, "desktop_set", "{args: [false]}",
                 "invalid args `args` for command `desktop_set`: invalid length 1, expected "
                 "struct SetArgs with 2 elements");
    expect_error(c, "desktop_set", "{args: [false, true, null]}",
                 "invalid args `args` for command `desktop_set`: invalid length 3, expected "
                 "fewer elements in array");
    // closeToTray is valid here, yet the bad autostart refuses the call as a whole, so nothing of
    // it may be saved.
    expect_error(c, "desktop_set", "{args: {closeToTray: false, autostart: 'yes'}}",
                 "invalid args `args` for command `desktop_set`: invalid type: string \"yes\", "
                 "expected a boolean");
    expect_error(c, "desktop_set", "{args: 'x'}",
                 "invalid args `args` for command `desktop_set`: invalid type: string \"x\", "
                 "expected struct SetArgs");
    expect_error(c, "desktop_set", "new Uint8Array([1, 2])",
                 "invalid args `args` for command `desktop_set`: command desktop_set expected a "
                 "value for key args but the IPC call used a bytes payload");
    EXPECT_FALSE(fs::exists(settings_file(profile())));
    // Looks at the folder and not just the entry: [false, true, null] above has true in the place
    // of autostart, and even that must not create the folder.
    EXPECT_FALSE(fs::exists(autostart_folder(profile())));
    EXPECT_EQ(invoke(c, "desktop_info").value, json::parse(info_json(true, false)));
}

// The entry goes from absent, to written twice, to removed, and desktop_info has to follow it
// although no settings file exists to hold the flag.
TEST_F(Commands, AutostartEntryIsTheOnlyRecordOfAutostart) {
    Client c = open();
    // disabling what does not exist succeeds
    EvalResult a = invoke(c, "desktop_set", "{args: {autostart: false}}");
    EXPECT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.value, json::parse(info_json(true, false)));

    const fs::path entry = autostart_folder(profile()) / "Plenvak.desktop";
    // canonical() resolves symbolic links, so Exec must hold the real absolute path of the binary,
    // in quotes. There is no newline after the last key.
    const std::string expected =
        "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Plenvak\n"
        "Comment=Plenvak startup script\nExec=\"" +
        fs::canonical(app_binary()).string() +
        "\" --minimized\nStartupNotify=false\nTerminal=false";
    // The second round enables what is already enabled; the entry must come out identical, neither
    // refused nor appended to.
    for (int i = 0; i < 2; ++i) {
        a = invoke(c, "desktop_set", "{args: {autostart: true}}");
        EXPECT_TRUE(a.ok) << a.error;
        EXPECT_EQ(a.value, json::parse(info_json(true, true)));
        EXPECT_EQ(read_if_any(entry), expected);
    }
    std::vector<fs::path> files;
    // Listing the folder also catches a leftover or a second entry under another name, which
    // reading the one expected path would miss.
    for (auto& e : fs::directory_iterator(autostart_folder(profile()))) files.push_back(e.path());
    EXPECT_EQ(files, std::vector<fs::path>{entry});
    EXPECT_EQ(invoke(c, "desktop_info").value, json::parse(info_json(true, true)));
    // never in the settings file
    EXPECT_FALSE(fs::exists(settings_file(profile())));

    a = invoke(c, "desktop_set", "{args: {autostart: false}}");
    EXPECT_EQ(a.value, json::parse(info_json(true, false))) << a.error;
    EXPECT_FALSE(fs::exists(entry));
}

// desktop_set applies closeToTray before autostart and does not roll back: the page gets an error,
// yet the first half of the request stays saved and in force.
TEST_F(Commands, AutostartErrorReachesThePageAfterCloseToTrayIsSaved) {
    // A file where the autostart folder belongs: the entry cannot be made.
    fs::create_directories(profile().home / ".config");
    // The stream is a temporary, so the text is flushed and the file closed at the end of this
    // statement, before the app starts looking at it.
    std::ofstream(autostart_folder(profile())) << "in the way";
    Client c = open();
    EvalResult a = invoke(c, "desktop_set", "{args: {closeToTray: false, autostart: true}}");
    ASSERT_FALSE(a.ok) << a.value;
    // the facility's own text, not an argument error
    EXPECT_NE(a.error.find(autostart_folder(profile()).string()), std::string::npos) << a.error;
    EXPECT_EQ(a.error.find("invalid args"), std::string::npos) << a.error;
    EXPECT_EQ(read_if_any(settings_file(profile())),
              "{\n  \"closeToTray\": false,\n  \"pttEnabled\": false,\n  \"pttKey\": "
              "\"Backquote\"\n}");
    EXPECT_EQ(invoke(c, "desktop_info").value, json::parse(info_json(false, false)));
    EXPECT_EQ(read_if_any(autostart_folder(profile())), "in the way");
}

TEST_F(Commands, AutostartQuestionThatFailsCountsAsNotEnabled) {
    // A folder that loops back on itself cannot be looked into.
    fs::create_directories(profile().home / ".config");
    // The relative target is resolved from the link's own folder, so the link leads to itself and
    // following it fails with too many levels of links.
    fs::create_symlink("autostart", autostart_folder(profile()));
    Client c = open();
    // The failed look-up is not passed on to the page: the call succeeds and autostart reads
    // false. Enabling it, below, does report the failure.
    expect_value(c, "desktop_info", "{}", info_json(true, false));
    EvalResult a = invoke(c, "desktop_set", "{args: {autostart: true}}");
    EXPECT_FALSE(a.ok) << a.value;
    EXPECT_FALSE(a.error.empty());
}

TEST_F(Commands, CommandsWithoutEffectOnThisPlatform) {
    Client c = open();
    for (const char* args : {"{on: true}", "{on: true}", "{on: false}"}) {
        expect_null(c, "set_in_call", args);
    }
    // Having no effect does not mean taking anything: the argument is still checked, and 1 is not
    // converted to true.
    expect_error(c, "set_in_call", "{on: 1}",
                 "invalid args `on` for command `set_in_call`: invalid type: integer `1`, "
                 "expected a boolean");

    EvalResult a = invoke(c, "set_keys", "{mute: 'KeyM', deafen: 'Ctrl+KeyD'}");
    EXPECT_TRUE(a.ok) << a.error;
    // The answer is the value false, not null, for usable key names as well as for the empty ones
    // below. Empty strings count as present; a missing key is an error.
    EXPECT_EQ(a.value, false);
    a = invoke(c, "set_keys", "{mute: '', deafen: ''}");
    EXPECT_EQ(a.value, false) << a.error;
    expect_error(c, "set_keys", "{mute: 'KeyM'}",
                 "invalid args `deafen` for command `set_keys`: command set_keys missing "
                 "required key deafen");

    // These commands read no arguments, so unknown keys, an array and a bytes payload all pass,
    // unlike desktop_set, which refuses bytes.
    for (const char* cmd : {"trim_memory", "capture_key", "capture_stop"}) {
        for (const char* args : {"{}", "{on: true, ids: 5}", "[1, 2]", "new Uint8Array([7])"}) {
            expect_null(c, cmd, args);
        }
    }
}

TEST_F(Commands, ScreenCaptureIsRefusedFromItsTask) {
    Client c = open();
    const std::string windows_only = "screen capture is Windows only";
    expect_error(c, "capture_sources", "{}", windows_only);
    expect_error(c, "capture_thumbs", "{ids: ['screen:0', 'window:1']}", windows_only);
    // Arguments are decoded before the platform refusal, so a malformed call gets the argument
    // error and not the Windows one.
    expect_error(c, "capture_thumbs", "{ids: 'screen:0'}",
                 "invalid args `ids` for command `capture_thumbs`: invalid type: string "
                 "\"screen:0\", expected a sequence");
    expect_error(c, "capture_thumbs", "{}",
                 "invalid args `ids` for command `capture_thumbs`: command capture_thumbs missing "
                 "required key ids");
    expect_error(c, "capture_start", "{args: {id: 'screen:0'}}",
                 "invalid args `onData` for command `capture_start`: command capture_start "
                 "missing required key onData");
    expect_error(c, "capture_start",
                 "{onData: new __SHELL__.core.Channel(() => {}), args: {id: 'screen:0'}}",
                 windows_only);
    // args is missing here too, but the error names onData, which shows that it is decoded first.
    EvalResult a = invoke(c, "capture_start", "{onData: 'not a channel'}");
    EXPECT_FALSE(a.ok);
    // rfind with position 0 can match only at the start, so this pins the prefix and leaves the
    // rest of the message open.
    EXPECT_EQ(a.error.rfind("invalid args `onData` for command `capture_start`: ", 0), 0u)
        << a.error;

    // Several at once all come back, each with its own answer.
    EvalResult r = svc().eval(c, R"(
const calls = [];
for (let i = 0; i < 8; ++i) {
    calls.push(__SHELL__.core.invoke('capture_stop', {}).then((v) => 'ok ' + v));
    calls.push(__SHELL__.core.invoke('capture_sources', {}).catch((e) => 'error ' + e));
}
return await Promise.all(calls);)");
    ASSERT_TRUE(r.ok) << r.error;
    // Promise.all returns results in the order of the calls, not of their completion, so the 16
    // answers alternate. The catch in the script turns each refusal into a value; otherwise the
    // first one would reject the whole batch.
    json want = json::array();
    for (int i = 0; i < 8; ++i) {
        want.push_back("ok null");
        want.push_back("error " + windows_only);
    }
    EXPECT_EQ(r.value, want);
}

TEST_F(Commands, SetFullscreenActsOnTheMainWindow) {
    Client c = open();
    X x;
    WindowInfo w = x.wait_window("Plenvak");
    // Checked first so that the wait below proves a change and not a state the window already had.
    ASSERT_FALSE(x.has_state(w.id, "_NET_WM_STATE_FULLSCREEN"));
    expect_null(c, "set_fullscreen", "{on: true}");
    // The window's state may change after the command has answered, so it is polled for up to 10
    // seconds instead of read once.
    EXPECT_TRUE(X::wait_until([&] { return x.has_state(w.id, "_NET_WM_STATE_FULLSCREEN"); }, 10s));
    expect_null(c, "set_fullscreen", "{on: false}");
    EXPECT_TRUE(X::wait_until([&] { return !x.has_state(w.id, "_NET_WM_STATE_FULLSCREEN"); }, 10s));
    expect_error(c, "set_fullscreen", "{}",
                 "invalid args `on` for command `set_fullscreen`: command set_fullscreen missing "
                 "required key on");
}

TEST_F(Commands, NotifyReachesTheDesktopsNotificationService) {
    Client c = open();
    // The inner quotes and the non-ASCII sign must arrive unchanged on the bus.
    expect_null(c, "notify", "{title: 'Call from Ana', body: 'Tap to join \"now\" ✓'}");
    auto call = server_->wait_call(notify_summary("Call from Ana"), 10s);
    ASSERT_TRUE(call) << "no Notify call arrived";
    EXPECT_TRUE(is_plain_notification(*call, "Call from Ana", "Tap to join \"now\" ✓"));

    // Refused calls send nothing; the empty notification after them is the only one more.
    expect_error(c, "notify", "{title: 'no body'}",
                 "invalid args `body` for command `notify`: command notify missing required key "
                 "body");
    expect_error(c, "notify", "{title: 5, body: 'x'}",
                 "invalid args `title` for command `notify`: invalid type: integer `5`, expected "
                 "a string");
    expect_null(c, "notify", "{title: '', body: ''}");
    // Had a refused call sent something, it would sit at index 1 ahead of the empty notification.
    // wait_calls may return fewer than asked, so the size is asserted before calls[1] is read.
    auto calls = server_->wait_calls(2, 10s);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].summary, "");
    EXPECT_EQ(calls[1].body, "");
    EXPECT_EQ(server_->calls().size(), 2u);
}

TEST_F(Commands, NamesAreExact) {
    Client c = open();
    // Letter case, a trailing space and an unknown name are each refused, and the error repeats
    // the name as sent: "desktop_info " leaves two spaces before "not".
    for (const char* cmd : {"Desktop_info", "DESKTOP_INFO", "desktop_info ", "notify2"}) {
        expect_error(c, cmd, "{}", "Command " + std::string(cmd) + " not allowed by ACL");
    }
}

// The popup window's local page may call only the popup commands.
class CommandsFromThePopupWindow : public AppTest {};

TEST_F(CommandsFromThePopupWindow, AreRefusedBeforeTheyRun) {
    Client c = open_host({{"toasts", "toast.html"}}, window_document("toasts"));
    const char* const commands[] = {
        "notify",         "desktop_info",  "desktop_set",  "set_keys",
        "set_fullscreen", "trim_memory",   "set_in_call",  "capture_sources",
        "capture_thumbs", "capture_start", "capture_stop", "capture_key",
    };
    for (const char* cmd : commands) {
        // One payload serves all the commands. It would satisfy notify and desktop_set, while
        // set_keys would miss its keys; the same refusal for each shows that the arguments are not
        // what decides.
        EvalResult r =
            invoke(c, cmd, "{title: 't', body: 'b', args: {closeToTray: false}, on: true}");
        EXPECT_FALSE(r.ok) << cmd;
        EXPECT_EQ(r.error, "Command " + std::string(cmd) + " not allowed by ACL");
    }
}

}  // namespace
}  // namespace e2e
