/*
 * Sends one HTTP request and waits for the answer, using a libsoup session and a GLib main context
 * made for that call alone. Failures come back as text in Fetched::error with status 0, not as
 * exceptions.
 */
#include "harness/fetch.h"

#include <libsoup/soup.h>

#include <cctype>

#include "harness/config.h"

namespace e2e {

Fetched fetch(const std::string& url, const FetchOptions& options) {
    Fetched out;
    // A context of our own: the calling thread may run nothing else of GLib's.
    GMainContext* context = g_main_context_new();
    // Must come before the session is made, because libsoup ties its work to the context that is
    // the thread's default.
    g_main_context_push_thread_default(context);

    SoupSession* session =
        soup_session_new_with_options("timeout", guint(options.timeout.count()), "idle-timeout", 1u,
                                      "user-agent", "plenvak-e2e", nullptr);
    GError* error = nullptr;
    if (GTlsDatabase* trust = g_tls_file_database_new(cert_file().c_str(), &error)) {
        soup_session_set_tls_database(session, trust);
        g_object_unref(trust);
    } else {
        out.error = error->message;
        g_clear_error(&error);
    }

    SoupMessage* msg =
        out.error.empty() ? soup_message_new(options.method.c_str(), url.c_str()) : nullptr;
    if (!msg && out.error.empty()) out.error = "not a valid address: " + url;
    if (msg) {
        if (!options.follow_redirects) soup_message_add_flags(msg, SOUP_MESSAGE_NO_REDIRECT);
        // A POST gets a body even when it is empty, so that its content type is sent.
        if (!options.body.empty() || options.method == "POST") {
            GBytes* body = g_bytes_new(options.body.data(), options.body.size());
            soup_message_set_request_body_from_bytes(msg, options.content_type.c_str(), body);
            g_bytes_unref(body);
        }
        GBytes* bytes = soup_session_send_and_read(session, msg, nullptr, &error);
        // An answer such as 404 arrives here as well; only a request that got no complete answer
        // gives null and sets the error.
        if (bytes) {
            out.status = int(soup_message_get_status(msg));
            gsize size = 0;
            auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
            if (data) out.body.assign(data, size);
            g_bytes_unref(bytes);
            soup_message_headers_foreach(
                soup_message_get_response_headers(msg),
                [](const char* name, const char* value, gpointer data) {
                    // Lower-case keys let tests look names up in one spelling. If a header comes
                    // twice, the later value replaces the earlier one.
                    std::string key = name;
                    for (auto& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
                    (*static_cast<std::map<std::string, std::string>*>(data))[key] = value;
                },
                &out.headers);
        } else {
            out.error = error->message;
            g_clear_error(&error);
        }
        g_object_unref(msg);
    }
    soup_session_abort(session);
    g_object_unref(session);
    // Runs what the abort left pending before the context goes away.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return out;
}

}  // namespace e2e
