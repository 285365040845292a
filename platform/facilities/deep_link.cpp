/*
 * Receives links the program is opened with, and registers the program as the desktop's handler of
 * the configured schemes. init reads the schemes and looks for a link in the process's own
 * arguments; handle_arguments does the same for a later argument list and also tells the handlers
 * and the pages. register_schemes writes the desktop entry, then runs the desktop's tools on it.
 * mu_ guards the current link and the handlers; the schemes are read without it, so init must be
 * over before other threads call in.
 */
#include "platform/facilities/deep_link.h"

#include <glib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/core/app.h"
#include "platform/facilities/handler_entry.h"
#include "platform/util/app_image.h"
#include "platform/util/glib_error.h"
#include "platform/util/json.h"
#include "platform/util/paths.h"
#include "platform/webview/invoke.h"

namespace platform {

namespace {

std::string ascii_lower(std::string s) {
    // tolower is undefined for negative values, which bytes above 127 are where char is signed;
    // hence the cast.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// desktop.schemes of the facility's section; no section, or one without schemes, gives none.
Result<std::vector<std::string>> configured_schemes(const json::Value* section) {
    // A null counts as absent at each level: {"desktop": null} gives an empty list, while
    // {"desktop": 5} is an error.
    if (!section || section->is_null()) return std::vector<std::string>{};
    if (!section->is_object()) return err(json::invalid_type(*section, "a map"));
    const json::Value* desktop = section->find("desktop");
    if (!desktop || desktop->is_null()) return std::vector<std::string>{};
    if (!desktop->is_object()) return err(json::invalid_type(*desktop, "a map"));
    const json::Value* schemes = desktop->find("schemes");
    if (!schemes || schemes->is_null()) return std::vector<std::string>{};
    return json::as_string_list(*schemes);
}

constexpr std::string_view open_url_event = "deep-link://new-url";

// A JSON array of one string, the same shape as a link in the answer of get_current.
std::string payload_of(const Url& url) {
    return "[" + json::quote(url.href()) + "]";
}

namespace fs = std::filesystem;

// A desktop tool, waited for. None: it is not installed.
std::optional<Result<void>> run_tool(const std::vector<std::string>& args) {
    // The pointers lead into args, which outlives the call since the spawn is synchronous. GLib
    // wants a null at the end of the list.
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    GError* error = nullptr;
    gint wait_status = 0;
    const auto flags = GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                   G_SPAWN_STDERR_TO_DEV_NULL | G_SPAWN_CLOEXEC_PIPES);
    if (!g_spawn_sync(nullptr, argv.data(), nullptr, flags, nullptr, nullptr, nullptr, nullptr,
                      &wait_status, &error)) {
        // The kind of error is read before take_error gets hold of the error.
        const bool missing = g_error_matches(error, G_SPAWN_ERROR, G_SPAWN_ERROR_NOENT);
        std::string message = take_error(error);
        if (missing) return std::nullopt;
        return Result<void>(err(message));
    }
    // The wait status packs an exit code or a signal, so the macros must take it apart: on Linux,
    // exit code 3 arrives as 768 and is reported as "exit status: 3", and a kill by signal 9 as
    // "signal: 9".
    if (WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0) return Result<void>();
    const std::string status = WIFEXITED(wait_status)
                                   ? "exit status: " + std::to_string(WEXITSTATUS(wait_status))
                                   : "signal: " + std::to_string(WTERMSIG(wait_status));
    return Result<void>(err("OS command `" + args.front() + "` failed: " + status));
}

// Desktop entries and the desktop's list of default handlers are a few kilobytes; a file past
// this is no such file, and is left as it is.
constexpr size_t desktop_file_limit = 1024 * 1024;

// The handler entry of one scheme, written new or mended in place. An entry there that cannot be
// read is left alone.
Result<void> write_handler_entry(const fs::path& path, std::string_view app_name,
                                 const std::string& exec, const std::string& mime) {
    std::error_code ec;
    if (fs::exists(path, ec)) {
        auto existing = read_file(path, desktop_file_limit);
        if (!existing) return err(existing.error());
        EntryUpdate update = update_handler_entry(*existing, exec, mime);
        // An action other than keep and write falls through to the last line, where a new entry
        // replaces the file.
        if (update.action == EntryUpdate::Action::keep) return {};
        if (update.action == EntryUpdate::Action::write)
            return write_file_atomic(path, update.text);
    }
    return write_file_atomic(path, handler_entry(app_name, exec, mime));
}

// The list where xdg-mime records the desktop's default handlers.
std::optional<fs::path> mimeapps_list() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // An empty variable counts as unset.
    if (xdg && *xdg) return fs::path(xdg) / "mimeapps.list";
    auto home = home_dir();
    if (!home) return std::nullopt;
    return *home / ".config" / "mimeapps.list";
}

// xdg-mime reads the list whole and puts a file of its own in its place: a named pipe there
// would hold it for good, and a linked list would lose its link.
Result<void> make_default_handler(const std::string& file_name, const std::string& mime) {
    auto set_default = [&]() -> Result<void> {
        auto r = run_tool({"xdg-mime", "default", file_name, mime});
        // Without xdg-mime nothing can be recorded, so its absence is an error here, unlike that
        // of update-desktop-database in register_schemes.
        if (!r) return err("cannot start xdg-mime: it is not installed");
        return *r;
    };
    auto list = mimeapps_list();
    // With no home directory there is no list to examine, and xdg-mime is run directly.
    if (!list) return set_default();
    std::error_code ec;
    // status follows links, so a link to a regular file passes. A list that does not exist yet
    // passes too.
    const fs::file_status status = fs::status(*list, ec);
    if (fs::exists(status) && !fs::is_regular_file(status))
        return err("cannot record the default handler: " + list->string() +
                   " is not a regular file");
    return edit_through_link(*list, desktop_file_limit, set_default);
}

}  // namespace

std::optional<Url> link_argument(const std::vector<std::string>& args,
                                 const std::vector<std::string>& schemes) {
    // Exactly one argument may follow the program's name: with a second one, even a valid link is
    // ignored.
    if (args.size() != 2) return std::nullopt;
    auto url = parse_url(args[1]);
    if (!url) return std::nullopt;
    // Only the configured scheme is lowered here, so the match relies on parse_url giving its
    // scheme in lower case: a configured "Notes" matches the parsed "notes".
    bool known = std::any_of(schemes.begin(), schemes.end(),
                             [&](const std::string& s) { return ascii_lower(s) == url->scheme; });
    if (!known) return std::nullopt;
    return url;
}

Result<void> DeepLink::init(App& app) {
    auto schemes = configured_schemes(app.context().config.plugin("deep-link"));
    if (!schemes) return err("invalid schemes in the configuration: " + schemes.error());
    schemes_ = std::move(*schemes);
    app_ = &app;
    app_name_ = app.context().config.product_name;
    auto link = link_argument(app.args(), schemes_);
    std::lock_guard lock(mu_);
    // The link of the start is only stored: no handler is called and no event is sent, so whoever
    // wants it must ask current or get_current.
    current_ = std::move(link);
    return {};
}

// Returns a copy made under the lock, with one link at most.
std::vector<Url> DeepLink::current() const {
    std::lock_guard lock(mu_);
    if (!current_) return {};
    return {*current_};
}

void DeepLink::handle_arguments(const std::vector<std::string>& args) {
    auto link = link_argument(args, schemes_);
    // Arguments without a known link leave the current one in place.
    if (!link) return;
    std::vector<std::function<void(const std::string&)>> handlers;
    {
        std::lock_guard lock(mu_);
        current_ = *link;
        // Copied, so that a handler may register another while the list is walked; the new one
        // hears from the next link on.
        handlers = handlers_;
    }
    // Called without the lock, so that a handler may read the current link.
    std::string payload = payload_of(*link);
    for (auto& h : handlers) h(payload);
    if (app_) app_->emit(open_url_event, payload);
}

// A handler hears only links that arrive after this call.
void DeepLink::on_open_url(std::function<void(const std::string& payload_json)> handler) {
    std::lock_guard lock(mu_);
    handlers_.push_back(std::move(handler));
}

Result<void> DeepLink::register_schemes() const {
    // The schemes share one entry file: from the second round on, the file exists and
    // update_handler_entry brings in the next MIME type. The first failure ends the walk, and what
    // earlier rounds registered stays.
    for (const auto& scheme : schemes_) {
        // The entry is named after the executable, and starts the program's own file: the
        // application image when it runs from one.
        const fs::path& executable = program_facts().executable;
        if (executable.empty()) return err("cannot find the running program");
        auto data = data_dir();
        if (!data) return err("Failed to find home directory");
        const fs::path folder = *data / "applications";
        // An executable /usr/bin/notes gives notes-handler.desktop, whatever the product name is.
        const std::string file_name = executable.filename().string() + "-handler.desktop";
        const std::string mime = scheme_mime_type(scheme);
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) return err("cannot create " + folder.string() + ": " + ec.message());
        // Must come before the two tools, which work with the entry as it is on the disk.
        auto written = write_handler_entry(folder / file_name, app_name_,
                                           handler_exec(program_file().string()), mime);
        if (!written) return written;
        // A missing tool gives no value and is passed over; one that ran and failed ends the
        // registration.
        if (auto r = run_tool({"update-desktop-database", folder.string()}); r && !*r) return *r;
        if (auto r = make_default_handler(file_name, mime); !r) return r;
    }
    return {};
}

bool DeepLink::handle(Invoke& call, std::string_view cmd) {
    if (cmd == "get_current") {
        auto links = current();
        // Without a link the page gets null, not an empty array.
        if (links.empty()) {
            call.resolve("null");
            return true;
        }
        std::string out = "[";
        for (size_t i = 0; i < links.size(); ++i) {
            if (i) out += ",";
            out += json::quote(links[i].href());
        }
        call.resolve(out + "]");
        return true;
    }
    return false;
}

}  // namespace platform
