#include "platform/facilities/updater_feed.h"

#include <libsoup/soup.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/util/glib_error.h"
#include "platform/util/json.h"
#include "platform/util/minisign.h"
#include "platform/util/release_manifest.h"

namespace platform {

const char* const updater_user_agent = "self-update/1.0";

namespace {

using Clock = std::chrono::steady_clock;

// A backstop for each read on its own. The deadline and the stall rule bound the exchange as
// a whole and, at their usual values, end a silent one first, so the log says which did.
constexpr guint io_timeout_seconds = 60;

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

// How one exchange is bounded, and how its messages name it.
struct Bounds {
    const char* name;  // "the download"
    const char* body;  // "the answer"
    size_t max_body = 0;
    std::optional<std::chrono::milliseconds> deadline;
    std::optional<StallRule> stall;
};

// Ends an exchange whose time is up: a thread of its own cancels the exchange's blocking calls
// once the deadline has passed or a window of the stall rule has brought too little, and keeps
// the reason.
class Watchdog {
  public:
    explicit Watchdog(const Bounds& bounds)
        : name_(bounds.name), cancellable_(g_cancellable_new()), start_(Clock::now()) {
        if (bounds.deadline) {
            deadline_ = start_ + *bounds.deadline;
            limit_ = *bounds.deadline;
        }
        if (bounds.stall) watch_.emplace(*bounds.stall, start_);
        if (deadline_ || watch_) thread_ = std::thread([this] { run(); });
    }
    ~Watchdog() {
        {
            std::lock_guard lock(mu_);
            done_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    GCancellable* cancellable() const { return cancellable_.get(); }
    // A new hop, or the head of an answer: its wait does not count against the body.
    void restart() {
        std::lock_guard lock(mu_);
        bytes_ = 0;
        // The thread looks again at the old window's end and finds the new one.
        if (watch_) watch_->restart(Clock::now(), 0);
    }
    void received(size_t total) {
        std::lock_guard lock(mu_);
        bytes_ = total;
    }
    // Why a call failed: the watchdog's reason when it ended the exchange, else the call's own
    // error. Takes the error.
    std::string failure(GError* error, std::string_view fallback) const {
        std::unique_lock lock(mu_);
        if (!reason_) {
            lock.unlock();
            return take_error(error, fallback);
        }
        g_clear_error(&error);
        return *reason_;
    }

  private:
    void run() {
        std::unique_lock lock(mu_);
        while (!done_ && !reason_) {
            Clock::time_point next = Clock::time_point::max();
            if (deadline_) next = std::min(next, *deadline_);
            if (watch_) next = std::min(next, watch_->window_end());
            if (wake_.wait_until(lock, next, [&] { return done_; })) break;
            Clock::time_point now = Clock::now();
            if (deadline_ && now >= *deadline_) {
                reason_ = name_ + " did not arrive within its deadline of " + duration_text(limit_);
            } else if (watch_ && now >= watch_->window_end() && !watch_->kept_up(now, bytes_)) {
                reason_ = name_ + " stalled: less than " +
                          std::to_string(watch_->rule().min_bytes_per_second) +
                          " bytes a second over " + duration_text(watch_->rule().window);
            }
        }
        bool cancel = reason_.has_value();
        lock.unlock();
        // Outside the lock: cancelling runs the I/O's own handlers on this thread.
        if (cancel) g_cancellable_cancel(cancellable_.get());
    }

    std::string name_;
    Ref<GCancellable> cancellable_;
    Clock::time_point start_;
    std::optional<Clock::time_point> deadline_;
    std::chrono::milliseconds limit_{0};
    std::optional<StallWatch> watch_;
    mutable std::mutex mu_;
    std::condition_variable wake_;
    size_t bytes_ = 0;
    bool done_ = false;
    std::optional<std::string> reason_;
    std::thread thread_;
};

gboolean accept_certificate(SoupMessage* msg, GTlsCertificate* peer, GTlsCertificateFlags errors,
                            gpointer data) {
    const auto* options = static_cast<const FeedOptions*>(data);
    // Every hop is a message of its own, so its address names the host this connection was
    // opened for.
    const char* host = g_uri_get_host(soup_message_get_uri(msg));
    bool known_host = false;
    for (const auto& h : options->trusted_hosts) {
        known_host = known_host || (host && g_ascii_strcasecmp(h.c_str(), host) == 0);
    }
    // Only the missing anchor is forgiven: the certificate must still name the host and be valid.
    bool only_unanchored = (errors & ~G_TLS_CERTIFICATE_UNKNOWN_CA) == 0;
    return known_host && only_unanchored &&
           g_tls_certificate_is_same(peer, options->trusted_certificate);
}

// Closes an answer's body without reading the rest of it: the connection is dropped rather
// than drained for reuse.
void abandon(GInputStream* in) {
    Ref<GCancellable> now(g_cancellable_new());
    g_cancellable_cancel(now.get());
    (void)g_input_stream_close(in, now.get(), nullptr);
}

std::string too_large(std::string_view what, size_t limit) {
    return std::string(what) + " is larger than the limit of " + std::to_string(limit) + " bytes";
}

// Reads a body within `limit` bytes, kept in `into` (null: read past and dropped). A body that
// announces more is refused before any of it is read.
Result<void> read_body(SoupMessage* msg, GInputStream* in, size_t limit, std::string* into,
                       std::string_view what, Watchdog& dog) {
    SoupMessageHeaders* headers = soup_message_get_response_headers(msg);
    if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH &&
        static_cast<guint64>(soup_message_headers_get_content_length(headers)) > limit) {
        abandon(in);
        return err(too_large(what, limit));
    }
    std::string chunk(64 * 1024, '\0');
    size_t total = 0;
    for (;;) {
        GError* error = nullptr;
        gssize n = g_input_stream_read(in, chunk.data(), chunk.size(), dog.cancellable(), &error);
        if (n < 0) {
            abandon(in);
            return err(dog.failure(error, "reading the answer failed"));
        }
        if (n == 0) break;
        total += static_cast<size_t>(n);
        if (total > limit) {
            abandon(in);
            return err(too_large(what, limit));
        }
        if (into) into->append(chunk.data(), static_cast<size_t>(n));
        dog.received(total);
    }
    (void)g_input_stream_close(in, dog.cancellable(), nullptr);
    return {};
}

// One GET over https with exactly the Accept and User-Agent headers, following redirects hop
// by hop: each hop is checked before it is asked.
Result<Answer> get(const FeedOptions& options, const std::string& url, const char* accept,
                   const Bounds& bounds) {
    Ref<SoupSession> session(soup_session_new_with_options("user-agent", updater_user_agent,
                                                           "timeout", io_timeout_seconds, nullptr));
    // The content decoder would add Accept-Encoding; the request carries no header but ours.
    soup_session_remove_feature_by_type(session.get(), SOUP_TYPE_CONTENT_DECODER);
    Watchdog dog(bounds);
    std::string address = url;
    for (int hops = 0;; ++hops) {
        GUri* uri = g_uri_parse(address.c_str(), GUriFlags(SOUP_HTTP_URI_FLAGS), nullptr);
        if (!uri) return err("invalid address: " + address);
        if (g_ascii_strcasecmp(g_uri_get_scheme(uri), "https") != 0) {
            g_uri_unref(uri);
            return err("only https addresses are allowed: " + address);
        }
        Ref<SoupMessage> msg(soup_message_new_from_uri("GET", uri));
        g_uri_unref(uri);
        soup_message_add_flags(msg.get(), SOUP_MESSAGE_NO_REDIRECT);
        soup_message_headers_replace(soup_message_get_request_headers(msg.get()), "Accept", accept);
        if (options.trusted_certificate) {
            g_signal_connect(msg.get(), "accept-certificate", G_CALLBACK(accept_certificate),
                             const_cast<FeedOptions*>(&options));
        }

        dog.restart();
        GError* error = nullptr;
        Ref<GInputStream> in(
            soup_session_send(session.get(), msg.get(), dog.cancellable(), &error));
        if (!in) return err(dog.failure(error, "the request failed"));
        dog.restart();
        unsigned status = soup_message_get_status(msg.get());
        if (is_redirect(status)) {
            const char* location = soup_message_headers_get_one(
                soup_message_get_response_headers(msg.get()), "Location");
            auto next = next_hop(
                address, location ? std::optional<std::string_view>(location) : std::nullopt, hops,
                options.max_redirects);
            if (!next) {
                abandon(in.get());
                return err(next.error());
            }
            // Read past a short body, so that the connection serves the next hop.
            if (auto read = read_body(msg.get(), in.get(), options.max_redirect_body_bytes, nullptr,
                                      "the redirect's body", dog);
                !read) {
                return err(read.error());
            }
            address = std::move(*next);
            continue;
        }
        Answer answer;
        answer.status = status;
        if (status < 200 || status > 299 || status == 204) {
            // Only the status is reported; the body is never read.
            abandon(in.get());
            return answer;
        }
        if (auto read =
                read_body(msg.get(), in.get(), bounds.max_body, &answer.body, bounds.body, dog);
            !read) {
            return err(read.error());
        }
        return answer;
    }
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

Result<std::optional<Update>> check_feed(const FeedOptions& options, const Semver& current,
                                         const std::filesystem::path& target) {
    std::optional<std::string> last_error;
    std::optional<ReleaseManifest> manifest;
    for (const auto& endpoint : options.endpoints) {
        auto answer = get(options, endpoint, "application/json",
                          Bounds{"the release manifest",
                                 "the release manifest",
                                 options.max_manifest_bytes,
                                 options.manifest_deadline,
                                 {}});
        if (!answer) {
            last_error = answer.error();
            continue;
        }
        if (answer->status == 204) return std::optional<Update>{};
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
    auto answer = get(
        options, update.url, "application/octet-stream",
        Bounds{
            "the download", "the answer", options.max_package_bytes, {}, options.download_stall});
    if (!answer) return err(answer.error());
    if (answer->status < 200 || answer->status > 299) {
        return err(download_status_error(answer->status));
    }
    if (auto ok = minisign::verify_package(options.pubkey, update.signature, answer->body,
                                           update.version);
        !ok) {
        return err(ok.error());
    }
    return std::move(answer->body);
}

}  // namespace platform
