/*
 * Fetches the release manifest and the update package over https with libsoup. check_feed and
 * download_package share one blocking GET helper, which enforces the scheme, the size limit and
 * the extra trusted certificate. The first decides whether a newer release exists and builds the
 * update from it; the second takes that update and returns its package once the signature holds.
 * Neither keeps state between calls, and both block the calling thread.
 */
#include "platform/facilities/updater_feed.h"

#include <libsoup/soup.h>

#include <memory>

#include "platform/util/glib_error.h"
#include "platform/util/json.h"
#include "platform/util/minisign.h"
#include "platform/util/release_manifest.h"

namespace platform {

const char* const updater_user_agent = "self-update/1.0";

namespace {

// libsoup applies this to single socket operations, not to the whole transfer, so a long download
// goes on while data keeps arriving.
constexpr guint io_timeout_seconds = 30;

// Owns one GObject reference, so each early return in get releases the session, message and
// stream.
template <class T>
struct Unref {
    void operator()(T* p) const {
        if (p) g_object_unref(p);
    }
};
template <class T>
using Ref = std::unique_ptr<T, Unref<T>>;

// The body stays empty for a 204 and for statuses outside 200 to 299, whose content is not read.
struct Answer {
    unsigned status = 0;
    std::string body;
};

// What the certificate handler needs. It borrows the certificate and host list from the options
// and lives on get's stack, which suffices because the request is sent synchronously.
struct Trust {
    GTlsCertificate* cert = nullptr;
    const std::vector<std::string>* hosts = nullptr;
    std::string host;
};

// libsoup asks this only when normal validation has found errors, and TRUE accepts the certificate
// in spite of them. That takes both a listed host and exactly the configured certificate;
// otherwise the connection fails.
gboolean accept_certificate(SoupMessage*, GTlsCertificate* peer, GTlsCertificateFlags,
                            gpointer data) {
    auto* trust = static_cast<Trust*>(data);
    bool known_host = false;
    for (const auto& h : *trust->hosts) known_host = known_host || h == trust->host;
    return known_host && g_tls_certificate_is_same(peer, trust->cert);
}

// One GET over https with exactly the Accept and User-Agent headers.
Result<Answer> get(const FeedOptions& options, const std::string& url, const char* accept,
                   size_t limit) {
    GUri* uri = g_uri_parse(url.c_str(), GUriFlags(SOUP_HTTP_URI_FLAGS), nullptr);
    if (!uri) return err("invalid address: " + url);
    std::string scheme = g_uri_get_scheme(uri);
    std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
    if (g_ascii_strcasecmp(scheme.c_str(), "https") != 0) {
        g_uri_unref(uri);
        return err("only https addresses are allowed: " + url);
    }
    Ref<SoupSession> session(soup_session_new_with_options("user-agent", updater_user_agent,
                                                           "timeout", io_timeout_seconds, nullptr));
    // The content decoder would add Accept-Encoding; the request carries no header but ours.
    soup_session_remove_feature_by_type(session.get(), SOUP_TYPE_CONTENT_DECODER);
    Ref<SoupMessage> msg(soup_message_new_from_uri("GET", uri));
    g_uri_unref(uri);
    soup_message_headers_replace(soup_message_get_request_headers(msg.get()), "Accept", accept);

    Trust trust{options.trusted_certificate, &options.trusted_hosts, host};
    // Without a configured certificate no handler is connected, and normal validation alone
    // decides.
    if (trust.cert) {
        g_signal_connect(msg.get(), "accept-certificate", G_CALLBACK(accept_certificate), &trust);
    }

    GError* error = nullptr;
    // This returns once the headers are in; the body is read from the stream below. Null means
    // that the request itself failed, so a 404 still gets past here and is judged by its status.
    Ref<GInputStream> in(soup_session_send(session.get(), msg.get(), nullptr, &error));
    if (!in) return err(take_error(error, "the request failed"));
    // A redirect may not leave https either.
    const char* final_scheme = g_uri_get_scheme(soup_message_get_uri(msg.get()));
    if (g_ascii_strcasecmp(final_scheme, "https") != 0) {
        return err("only https addresses are allowed: the server redirected to " +
                   std::string(final_scheme));
    }
    Answer answer;
    answer.status = soup_message_get_status(msg.get());
    if (answer.status < 200 || answer.status > 299 || answer.status == 204) return answer;
    std::string chunk(64 * 1024, '\0');
    for (;;) {
        gssize n = g_input_stream_read(in.get(), chunk.data(), chunk.size(), nullptr, &error);
        if (n < 0) return err(take_error(error, "reading the answer failed"));
        if (n == 0) break;
        // Tested before the append, so the body never grows beyond the limit. With a limit of 100
        // and 90 bytes held, 10 more are kept and 11 are an error.
        if (answer.body.size() + static_cast<size_t>(n) > limit) {
            return err("the answer is larger than the limit of " + std::to_string(limit) +
                       " bytes");
        }
        answer.body.append(chunk.data(), static_cast<size_t>(n));
    }
    (void)g_input_stream_close(in.get(), nullptr, nullptr);
    return answer;
}

}  // namespace

// A 404 gives "404 Not Found" at the end. libsoup answers "Unknown Error" for codes it does not
// know, which is replaced here.
std::string download_status_error(unsigned status) {
    const char* phrase = soup_status_get_phrase(status);
    std::string text = phrase && std::string_view(phrase) != "Unknown Error"
                           ? std::string(phrase)
                           : std::string("<unknown status code>");
    return "Download request failed with status: " + std::to_string(status) + " " + text;
}

// Tries the endpoints in order and uses the first manifest that can be read. An empty optional
// means that there is nothing to install; an error means that no manifest was found or no package
// could be selected from it.
Result<std::optional<Update>> check_feed(const FeedOptions& options, const Semver& current,
                                         const std::filesystem::path& target) {
    std::optional<std::string> last_error;
    std::optional<ReleaseManifest> manifest;
    for (const auto& endpoint : options.endpoints) {
        auto answer = get(options, endpoint, "application/json", options.max_package_bytes);
        if (!answer) {
            last_error = answer.error();
            continue;
        }
        // A 204 says that there is no update and ends the search, even when further endpoints
        // remain.
        if (answer->status == 204) return std::optional<Update>{};
        // A bad status leaves last_error alone: if all endpoints answer 404 the general message is
        // returned, but an earlier parse error would be reported instead.
        if (answer->status < 200 || answer->status > 299) continue;
        auto body = json::parse(answer->body);
        if (!body) {
            last_error = body.error();
            continue;
        }
        auto read = read_release_manifest(*body);
        if (!read) {
            last_error = read.error();
            continue;
        }
        manifest = std::move(*read);
        break;
    }
    if (!manifest) {
        return err(last_error.value_or("Could not fetch a valid release JSON from the remote"));
    }
    // Downgrades and the running version itself are never offered.
    if (compare_release(manifest->version, current) <= 0) return std::optional<Update>{};
    auto package = select_package(*manifest, options.platform_keys);
    if (!package) return err(package.error());
    return std::optional<Update>{Update{manifest->version.to_string(), current.to_string(),
                                        package->url, package->signature, target}};
}

Result<std::string> download_package(const FeedOptions& options, const Update& update) {
    auto answer = get(options, update.url, "application/octet-stream", options.max_package_bytes);
    if (!answer) return err(answer.error());
    if (answer->status < 200 || answer->status > 299) {
        return err(download_status_error(answer->status));
    }
    // The whole package is in memory by now, bounded by max_package_bytes, and leaves this
    // function only if the signature holds.
    if (auto ok = minisign::verify_package(options.pubkey, update.signature, answer->body,
                                           update.version);
        !ok) {
        return err(ok.error());
    }
    // The body is a member of a local result, so without the move the whole package would be
    // copied.
    return std::move(answer->body);
}

}  // namespace platform
