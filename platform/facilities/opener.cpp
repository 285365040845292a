/*
 * Opens web addresses and local paths with the desktop's default handler through GIO, on command
 * from a page. An address is checked in open_url and launched as it stands; a path is first turned
 * into an absolute file: address. Failures travel back as Result values, which handle passes to
 * the call. A true from handle means that the command was taken, even when it was rejected.
 */
#include "platform/facilities/opener.h"

#include <gio/gio.h>

#include <filesystem>
#include <string>

#include "platform/util/glib_error.h"
#include "platform/webview/command_args.h"
#include "platform/webview/invoke.h"

namespace platform {

namespace {

Result<void> launch_default(const std::string& uri) {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
    return err(take_error(error, "cannot open " + uri));
}

// A local path as a file: address; relative paths are taken from the working directory.
Result<std::string> file_uri(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) return err(ec.message());
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(absolute.c_str(), nullptr, &error);
    if (!uri) {
        return err(take_error(error, "invalid path " + path.string()));
    }
    std::string out = uri;
    g_free(uri);
    return out;
}

}  // namespace

Result<void> Opener::open_url(std::string_view url) {
    std::string uri(url);
    // An embedded NUL would end the address early at c_str(), so the launch would get a shorter
    // address than the one received.
    if (uri.empty() || !g_utf8_validate(uri.data(), static_cast<gssize>(uri.size()), nullptr) ||
        uri.find('\0') != std::string::npos) {
        return err("invalid address: " + uri);
    }
    return launch_default(uri);
}

bool Opener::handle(Invoke& call, std::string_view cmd) {
    if (cmd == "open_url") {
        auto url = arg_string(call, "url");
        if (!url) {
            call.reject(url.error());
            return true;
        }
        call.answer(open_url(*url));
        return true;
    }
    if (cmd == "open_path" || cmd == "reveal_item_in_dir") {
        auto path = arg_string(call, "path");
        if (!path) {
            call.reject(path.error());
            return true;
        }
        // Revealing shows the folder that holds the item.
        std::filesystem::path target = *path;
        if (cmd == "reveal_item_in_dir") {
            // Normalizing first resolves dots: "/a/b/../c.txt" becomes "/a/c.txt" and gives "/a".
            // A bare "c.txt" has an empty parent, so the working directory stands in.
            target = target.lexically_normal().parent_path();
            if (target.empty()) target = ".";
        }
        auto uri = file_uri(target);
        if (!uri) {
            call.reject(uri.error());
            return true;
        }
        call.answer(launch_default(*uri));
        return true;
    }
    return false;
}

}  // namespace platform
