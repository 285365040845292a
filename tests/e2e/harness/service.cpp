#include <algorithm>
#include <cstdio>
#include <fstream>
#include <future>
#include <random>
#include <sstream>
#include <stdexcept>

#include "harness/driver_script.h"
#include "harness/service_impl.h"

namespace e2e {

namespace {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string lower(std::string s) {
    // The cast matters: tolower is undefined for the negative values a plain char may have.
    for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string replace_all(std::string s, std::string_view from, std::string_view to) {
    // The search goes on behind the inserted text, so a `to` that contains `from` is not replaced
    // again. `from` must not be empty.
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// Fits element text and double-quoted attributes; a single quote passes unchanged.
std::string html_escape(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// "host:port", "[::1]:port" or "host" -> lower-case host.
std::string host_of(std::string_view header) {
    // An IPv6 address has colons of its own, so its end is the bracket: "[::1]:8000" gives
    // "[::1]".
    if (header.starts_with('[')) {
        auto end = header.find(']');
        return std::string(header.substr(0, end == std::string_view::npos ? end : end + 1));
    }
    // "Example.test:8000" gives "example.test". Without a colon rfind returns npos, and the whole
    // text is kept.
    return lower(std::string(header.substr(0, header.rfind(':'))));
}

// Copies everything out of the message, so that the record can outlive it.
Request describe(SoupServerMessage* msg) {
    Request r;
    GUri* uri = soup_server_message_get_uri(msg);
    r.scheme = g_uri_get_scheme(uri);
    r.method = soup_server_message_get_method(msg);
    r.path = g_uri_get_path(uri);
    if (const char* q = g_uri_get_query(uri)) r.query = q;
    // The port is the one the connection came in on, whatever the Host header says.
    auto* local = G_INET_SOCKET_ADDRESS(soup_server_message_get_local_address(msg));
    r.port = g_inet_socket_address_get_port(local);
    soup_message_headers_foreach(
        soup_server_message_get_request_headers(msg),
        [](const char* name, const char* value, gpointer data) {
            // Lower-case keys let Request::header() ignore case. When a header is handed over more
            // than once, the last value stays.
            static_cast<Request*>(data)->headers[lower(name)] = value;
        },
        &r);
    r.host = host_of(r.header("host"));
    GBytes* body = soup_message_body_flatten(soup_server_message_get_request_body(msg));
    gsize size = 0;
    auto* data = static_cast<const char*>(g_bytes_get_data(body, &size));
    if (data) r.body.assign(data, size);
    g_bytes_unref(body);
    r.time = Clock::now();
    return r;
}

void write_headers(SoupServerMessage* msg, const Response& response) {
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
    bool cache_set = false;
    for (auto& [name, value] : response.headers) {
        soup_message_headers_replace(headers, name.c_str(), value.c_str());
        cache_set = cache_set || lower(name) == "cache-control";
    }
    // Every test sets its own answers: nothing may come from a cache.
    if (!cache_set) soup_message_headers_replace(headers, "Cache-Control", "no-store");
}

void write_response(SoupServerMessage* msg, const Response& response) {
    write_headers(msg, response);
    set_answer(msg, response.status, response.content_type, response.body);
}

// The filler of streamed bodies, handed out a piece at a time.
constexpr size_t piece_bytes = 64 * 1024;
// Streamed bodies point into this one string without copying it, so it has to live as long as the
// program.
const std::string& filler_piece() {
    static const std::string piece(piece_bytes, 'x');
    return piece;
}

// Driver requests branch off here and never show up among the recorded requests.
void on_request(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer data) {
    auto& in = *static_cast<Service::Impl*>(data);
    if (std::string_view(path).starts_with("/__drv/"))
        in.serve_driver(msg, path);
    else
        in.serve(msg, path);
}

void on_held_gone(SoupServerMessage*, gpointer data) {
    auto* h = static_cast<Held*>(data);
    h->owner->forget(*h);
}

void on_stream_wrote(SoupServerMessage*, gpointer data) {
    auto* h = static_cast<Held*>(data);
    h->owner->wrote_piece(*h);
}

void on_stream_data(SoupServerMessage*, guint bytes, gpointer data) {
    auto* h = static_cast<Held*>(data);
    h->owner->count_sent(*h, bytes);
}

gboolean on_held_timer(gpointer data) {
    auto* h = static_cast<Held*>(data);
    // The source is let go and the field cleared before expire(), which may arm a new timer or
    // release the Held. Nothing may touch `h` after that call.
    g_source_unref(h->timer);
    h->timer = nullptr;
    h->owner->expire(*h);
    return G_SOURCE_REMOVE;
}

}  // namespace

void set_answer(SoupServerMessage* msg, int status, std::string_view content_type,
                std::string_view body) {
    soup_server_message_set_status(msg, status, nullptr);
    // Neither status carries a body, so content type and text are dropped.
    if (status == 204 || status == 304) return;
    // libsoup takes a copy because callers pass temporaries. The content type goes through a
    // string, as a view need not end in a null byte.
    soup_server_message_set_response(msg, std::string(content_type).c_str(), SOUP_MEMORY_COPY,
                                     body.data(), body.size());
}

std::string Request::header(std::string_view name) const {
    auto it = headers.find(lower(std::string(name)));
    // A header that was not sent reads the same as an empty one.
    return it == headers.end() ? std::string() : it->second;
}

std::string Request::url() const {
    // The port is always written out, even where it is the scheme's default.
    return scheme + "://" + host + ":" + std::to_string(port) + path +
           (query.empty() ? "" : "?" + query);
}

RequestPredicate request_to(std::string_view host, std::string_view path) {
    // Both parts must match exactly. Recorded host names are in lower case, so `host` has to be
    // given that way here.
    return [host = std::string(host), path = std::string(path)](const Request& r) {
        return r.host == host && r.path == path;
    };
}

Response Response::page(std::string html) {
    Response r;
    r.body = std::move(html);
    return r;
}

Response Response::content(std::string body, std::string content_type) {
    Response r;
    r.body = std::move(body);
    r.content_type = std::move(content_type);
    return r;
}

Response Response::status_code(int status) {
    Response r;
    r.status = status;
    r.content_type = "text/plain; charset=utf-8";
    return r;
}

Response Response::redirect(std::string location, int status) {
    Response r = status_code(status);
    r.headers.emplace_back("Location", std::move(location));
    return r;
}

Response Response::hanging() {
    Response r;
    // serve() holds such a request without a timer: it ends when the client goes or the server
    // closes.
    r.hang = true;
    return r;
}

Response Response::streamed(size_t bytes, std::string content_type) {
    return content({}, std::move(content_type)).with_filler(bytes);
}

// --- The server thread ---------------------------------------------------------------------

void Service::Impl::run_on_server(std::function<void()> fn) {
    // Called from another thread, this queues the function and returns without waiting for it. The
    // heap copy keeps the function alive until it has run; the last callback deletes it.
    g_main_context_invoke_full(
        context, G_PRIORITY_DEFAULT,
        [](gpointer data) {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(fn)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Runs on the server thread. Returns an empty string on success, otherwise the error text that
// start() throws.
std::string Service::Impl::open() {
    GError* error = nullptr;
    GTlsCertificate* cert =
        g_tls_certificate_new_from_files(options.cert.c_str(), options.key.c_str(), &error);
    if (!cert) {
        std::string text =
            "cannot read the certificate " + options.cert.string() + ": " + error->message;
        g_error_free(error);
        return text;
    }
    server = soup_server_new("tls-certificate", cert, nullptr);
    // The server holds a reference of its own to the certificate.
    g_object_unref(cert);
    soup_server_add_handler(server, nullptr, on_request, this, nullptr);

    struct Listener {
        int port;
        bool tls;
    };
    addresses.clear();
    // With a port of 8000 this gives HTTPS on 8000 and 8001 and plain HTTP on 8002, each on both
    // loopback addresses, so six listeners.
    for (Listener l : {Listener{options.port, true}, Listener{options.port + 1, true},
                       Listener{options.port + 2, false}}) {
        for (const char* ip : {"127.0.0.1", "::1"}) {
            GInetAddress* address = g_inet_address_new_from_string(ip);
            GSocketAddress* socket_address = g_inet_socket_address_new(address, l.port);
            g_object_unref(address);
            auto flags = l.tls ? SOUP_SERVER_LISTEN_HTTPS : SoupServerListenOptions(0);
            bool ok = soup_server_listen(server, socket_address, flags, &error);
            g_object_unref(socket_address);
            std::string where = std::string(l.tls ? "https" : "http") + "://" +
                                (std::string_view(ip) == "::1" ? "[::1]" : ip) + ":" +
                                std::to_string(l.port);
            // One failed listener is enough to give up: those already open are closed again, so
            // start() never leaves half a service behind.
            if (!ok) {
                std::string text = "the stand-in service cannot listen on " + where + ": " +
                                   error->message +
                                   " (is another stand-in running, for example `make run`?)";
                g_error_free(error);
                soup_server_disconnect(server);
                g_object_unref(server);
                server = nullptr;
                return text;
            }
            addresses.push_back(where);
        }
    }
    return {};
}

// Called on the server thread once its loop has ended.
void Service::Impl::close() {
    // Timers and handlers go first. Otherwise disconnecting the server would set off forget() for
    // messages that are being torn down here.
    for (auto& h : held) {
        h->done = true;
        if (h->timer) {
            g_source_destroy(h->timer);
            g_source_unref(h->timer);
            h->timer = nullptr;
        }
        g_signal_handlers_disconnect_by_data(h->msg, h.get());
    }
    soup_server_disconnect(server);
    // Lets work still queued on the context run, without blocking and with a bound on the rounds.
    for (int i = 0; i < 1000 && g_main_context_iteration(context, FALSE); ++i) {
    }
    // Gives back the references taken in keep().
    for (auto& h : held) g_object_unref(h->msg);
    held.clear();
    g_object_unref(server);
    server = nullptr;
    std::lock_guard lock(mu);
    for (auto& [id, d] : documents) d.polling = false;
}

void Service::Impl::serve(SoupServerMessage* msg, const char* path) {
    Request request = describe(msg);
    std::optional<Response> set;
    {
        std::lock_guard lock(mu);
        // The number ties a streamed answer to its record, so that count_sent() finds it again.
        request.serial = next_request++;
        requests.push_back(request);
        // An answer for the exact host wins over one set for "*" with the same path.
        auto it = answers.find(std::pair(request.host, request.path));
        if (it == answers.end()) it = answers.find(std::pair(std::string("*"), request.path));
        // A copy is taken under the lock, so the test may replace the answer while this one is
        // still being sent.
        if (it != answers.end()) set = it->second;
    }
    // Waiters wake before the answer is written: wait_request() can return while a delayed or
    // hanging request is still open.
    changed.notify_all();
    Response response = set ? std::move(*set) : default_answer(request);
    bool now = !response.hang && response.delay <= 0ms;
    if (now && !response.is_streamed()) {
        write_response(msg, response);
        return;
    }
    auto h = std::make_shared<Held>();
    h->msg = msg;
    h->answer = std::move(response);
    h->request = request.serial;
    if (!now) {
        // A hanging answer gets no timer; a delayed one is written, or its stream begun, by
        // expire().
        hold(h, h->answer.hang ? std::optional<milliseconds>() : h->answer.delay);
        return;
    }
    keep(h);
    begin_stream(*h);
}

Response Service::Impl::default_answer(const Request& request) const {
    if (request.path == "/favicon.ico") return Response::status_code(404);
    std::string title, text, hint, hint_command;
    // The join hint belongs to the web client's host alone; on other hosts its placeholders become
    // empty.
    if (request.host == web_host) {
        title = "Local stand-in web client";
        text =
            "This is the local stand-in web client, served by the test service on this "
            "computer. It is not the real web client.";
        hint =
            "To try a join link from the desktop, run this in a terminal while the shell runs: "
            "the running shell comes forward and opens the call here.";
        hint_command = "gio open plenvak://join/AbC123";
    } else if (request.host == domain) {
        title = "Stand-in: the service's bare domain";
        text = "A stand-in page of the service's bare domain.";
    } else {
        title = "Stand-in: " + request.host;
        text = "A stand-in page of the host " + request.host + ".";
    }
    // Host and path come from the request, so they are escaped before they go into the page.
    std::string page = replace_all(page_template, "{{TITLE}}", html_escape(title));
    page = replace_all(page, "{{TEXT}}", html_escape(text));
    page = replace_all(page, "{{HOST}}", html_escape(request.host));
    page = replace_all(page, "{{PATH}}", html_escape(request.path));
    page = replace_all(page, "{{HINT}}", html_escape(hint));
    page = replace_all(page, "{{HINT_COMMAND}}", html_escape(hint_command));
    return Response::page(page);
}

void Service::Impl::hold(std::shared_ptr<Held> h, std::optional<milliseconds> timeout) {
    // Without the pause libsoup would send the response as soon as the handler returns.
    soup_server_message_pause(h->msg);
    // Taken before the pointer is moved away; the object itself stays put, owned by `held`.
    Held& kept = *h;
    keep(std::move(h));
    if (timeout) arm(kept, *timeout);
}

// Takes a reference so that the message outlasts the handler, and watches both ways it can end.
// Appending keeps `held` in order of arrival, which poll() needs to find its oldest poll.
void Service::Impl::keep(std::shared_ptr<Held> h) {
    h->owner = this;
    g_object_ref(h->msg);
    g_signal_connect(h->msg, "finished", G_CALLBACK(on_held_gone), h.get());
    g_signal_connect(h->msg, "disconnected", G_CALLBACK(on_held_gone), h.get());
    held.push_back(std::move(h));
}

// Expects that no timer is set, since the field is overwritten. The source carries a bare pointer
// to `h`, so release() destroys it before the Held goes.
void Service::Impl::arm(Held& h, milliseconds after) {
    h.timer = g_timeout_source_new(guint(after.count()));
    g_source_set_callback(h.timer, on_held_timer, &h, nullptr);
    g_source_attach(h.timer, context);
}

void Service::Impl::expire(Held& h) {
    // What the timer means depends on the Held: the end of a poll's hold, the next byte of a
    // trickle, the start of a delayed stream, or a delayed answer that is now due.
    if (!h.client.empty())
        finish(h, [&] { set_answer(h.msg, 204, {}, {}); });
    else if (h.answer.is_streamed() && !h.done && h.streaming)
        hand_piece(h);
    else if (h.answer.is_streamed() && !h.done)
        begin_stream(h);
    else
        finish(h, [&] { write_response(h.msg, h.answer); });
}

void Service::Impl::begin_stream(Held& h) {
    const Response& r = h.answer;
    h.streaming = true;
    soup_server_message_set_status(h.msg, r.status, nullptr);
    write_headers(h.msg, r);
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(h.msg);
    soup_message_headers_replace(headers, "Content-Type", r.content_type.c_str());
    // The length is known in advance: a body of 10 bytes with 1000 of filler announces 1010.
    // Chunked answers announce none.
    if (r.chunked)
        soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
    else
        soup_message_headers_set_content_length(headers, goffset(r.body.size() + r.filler));
    // Written pieces are let go: the whole body is never held.
    soup_message_body_set_accumulate(soup_server_message_get_response_body(h.msg), FALSE);
    // Each written chunk asks for the next one through wrote_piece(), so the stream drives itself
    // after the first piece.
    g_signal_connect(h.msg, "wrote-chunk", G_CALLBACK(on_stream_wrote), &h);
    g_signal_connect(h.msg, "wrote-body-data", G_CALLBACK(on_stream_data), &h);
    hand_piece(h);
}

// Hands out the body first and then the filler, one piece per call. A body of 100 bytes with
// 150000 of filler goes out as 100, 65536, 65536 and 18928 bytes; the call after that completes
// it. With a trickle each piece is one byte.
void Service::Impl::hand_piece(Held& h) {
    const Response& r = h.answer;
    SoupMessageBody* body = soup_server_message_get_response_body(h.msg);
    size_t total = r.body.size() + r.filler;
    if (h.handed >= total) {
        // Everything is out: the body ends, once.
        if (h.done) return;
        h.done = true;
        soup_message_body_complete(body);
    } else if (h.handed < r.body.size()) {
        size_t n = std::min(r.trickle > 0ms ? size_t{1} : piece_bytes, r.body.size() - h.handed);
        soup_message_body_append(body, SOUP_MEMORY_COPY, r.body.data() + h.handed, n);
        h.handed += n;
    } else {
        size_t n = std::min(r.trickle > 0ms ? size_t{1} : piece_bytes, total - h.handed);
        // The filler is lent without a copy, which its static lifetime allows; the body above is
        // copied.
        soup_message_body_append(body, SOUP_MEMORY_STATIC, filler_piece().data(), n);
        h.handed += n;
    }
    // A message that has run out of chunks stands still until it is unpaused.
    soup_server_message_unpause(h.msg);
}

void Service::Impl::wrote_piece(Held& h) {
    if (h.done) return;
    // The pause falls between bytes, not after the last: three bytes at 50 ms wait twice, about
    // 100 ms, and then the body is completed at once.
    if (h.answer.trickle > 0ms && h.handed < h.answer.body.size() + h.answer.filler)
        arm(h, h.answer.trickle);
    else
        hand_piece(h);
}

void Service::Impl::count_sent(const Held& h, size_t bytes) {
    std::lock_guard lock(mu);
    // Searched from the newest, where a running stream is most likely to be. If the test has
    // cleared the requests meanwhile, the bytes are counted nowhere.
    for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
        if (it->serial == h.request) {
            it->body_sent += bytes;
            break;
        }
    }
}

// Writes the answer, lets the message go and releases the Held, so callers that need it afterwards
// keep a pointer of their own. Call it without holding `mu`, which release() locks for polls.
void Service::Impl::finish(Held& h, const std::function<void()>& write) {
    if (!h.done) {
        write();
        soup_server_message_unpause(h.msg);
    }
    h.done = true;
    release(h);
}

// Marking it done keeps finish() from writing to a message that has already ended.
void Service::Impl::forget(Held& h) {
    // Inside the message's own signal: drop it once the signal is over.
    h.done = true;
    if (!h.client.empty()) {
        std::lock_guard lock(mu);
        if (auto it = documents.find(h.client); it != documents.end()) it->second.polling = false;
    }
    auto it = std::find_if(held.begin(), held.end(), [&](auto& p) { return p.get() == &h; });
    if (it == held.end()) return;
    run_on_server([this, weak = std::weak_ptr<Held>(*it)] {
        if (auto p = weak.lock()) release(*p);
    });
}

// Undoes what keep() and arm() set up: the timer, the signal handlers, the reference and the place
// in `held`.
void Service::Impl::release(Held& h) {
    if (h.timer) {
        g_source_destroy(h.timer);
        g_source_unref(h.timer);
        h.timer = nullptr;
    }
    if (!h.client.empty()) {
        std::lock_guard lock(mu);
        if (auto it = documents.find(h.client); it != documents.end()) it->second.polling = false;
    }
    auto it = std::find_if(held.begin(), held.end(), [&](auto& p) { return p.get() == &h; });
    if (it == held.end()) return;
    auto keep = *it;  // h lives until the end of this function
    held.erase(it);
    // The handlers carry a bare pointer to `h`, so they go before the Held does.
    g_signal_handlers_disconnect_by_data(h.msg, &h);
    g_object_unref(h.msg);
}

// --- The test thread -----------------------------------------------------------------------

Service::Service() : Service(Options{}) {}

Service::Service(Options options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    std::random_device random;
    for (int i = 0; i < 4; ++i) {
        // Eight hex digits and the closing null; four rounds give a token of 32 characters.
        char part[9];
        std::snprintf(part, sizeof part, "%08x", random());
        impl_->token += part;
    }
    // The script has the token built in, so the token must be complete by now.
    impl_->driver_script = driver_script(impl_->token, impl_->options.port);
    impl_->page_template = read_file(fixtures_dir() / "stand-in.html");
}

Service::~Service() {
    stop();
}

const std::string& Service::driver_token() const {
    return impl_->token;
}

bool Service::running() const {
    // The thread is joinable from start() until stop() or a failed start() joins it.
    return impl_->thread.joinable();
}

void Service::start() {
    if (running()) return;
    auto& in = *impl_;
    in.context = g_main_context_new();
    in.loop = g_main_loop_new(in.context, FALSE);
    auto ready = std::make_shared<std::promise<std::string>>();
    auto opened = ready->get_future();
    in.thread = std::thread([&in, ready] {
        // libsoup attaches its sources to the thread's default context, so this comes before
        // open().
        g_main_context_push_thread_default(in.context);
        std::string error = in.open();
        bool ok = error.empty();
        ready->set_value(std::move(error));
        if (ok) {
            g_main_loop_run(in.loop);
            in.close();
        }
        g_main_context_pop_thread_default(in.context);
    });
    // Blocks until the listeners are up or have failed; a test can connect as soon as start()
    // returns.
    std::string error = opened.get();
    if (!error.empty()) {
        // Joining makes running() false again, so a later start() can try anew.
        in.thread.join();
        g_main_loop_unref(in.loop);
        g_main_context_unref(in.context);
        in.loop = nullptr;
        in.context = nullptr;
        throw std::runtime_error(error);
    }
}

void Service::stop() {
    if (!running()) return;
    auto& in = *impl_;
    // Through the context: a quit before the loop runs would be lost.
    in.run_on_server([&in] { g_main_loop_quit(in.loop); });
    // close() runs before the thread ends, so the context is still there for it and is freed only
    // afterwards.
    in.thread.join();
    g_main_loop_unref(in.loop);
    g_main_context_unref(in.context);
    in.loop = nullptr;
    in.context = nullptr;
}

std::vector<std::string> Service::addresses() const {
    return running() ? impl_->addresses : std::vector<std::string>{};
}

// Forgets what earlier tests left but keeps the token and the counters, so pages already open can
// still poll and serials go on rising.
void Service::reset() {
    {
        std::lock_guard lock(impl_->mu);
        impl_->answers.clear();
        impl_->requests.clear();
        impl_->documents.clear();
        impl_->results.clear();
    }
    // Outside the lock, because the server thread needs `mu` too; does nothing when the service
    // already runs.
    start();
}

void Service::set(std::string_view host, std::string_view path, Response response) {
    std::lock_guard lock(impl_->mu);
    // The host is lowered to match recorded requests, while the path stays case-sensitive. A
    // second answer for the same pair replaces the first.
    impl_->answers.insert_or_assign(std::pair(lower(std::string(host)), std::string(path)),
                                    std::move(response));
}

void Service::clear(std::string_view host, std::string_view path) {
    std::lock_guard lock(impl_->mu);
    impl_->answers.erase(std::pair(lower(std::string(host)), std::string(path)));
}

void Service::clear_answers() {
    std::lock_guard lock(impl_->mu);
    impl_->answers.clear();
}

std::vector<Request> Service::requests() const {
    std::lock_guard lock(impl_->mu);
    return impl_->requests;
}

std::vector<Request> Service::requests(const RequestPredicate& match) const {
    std::lock_guard lock(impl_->mu);
    std::vector<Request> out;
    std::copy_if(impl_->requests.begin(), impl_->requests.end(), std::back_inserter(out), match);
    return out;
}

std::optional<Request> Service::wait_request(const RequestPredicate& match, milliseconds timeout) {
    std::unique_lock lock(impl_->mu);
    std::optional<Request> found;
    // The first check covers requests already recorded, so one that came before this call counts
    // as well. Use clear_requests() first to wait for a new one.
    impl_->changed.wait_for(lock, timeout, [&] {
        auto& all = impl_->requests;
        auto it = std::find_if(all.begin(), all.end(), match);
        if (it != all.end()) found = *it;
        return found.has_value();
    });
    return found;
}

std::vector<Request> Service::wait_requests(const RequestPredicate& match, size_t count,
                                            milliseconds timeout) {
    std::unique_lock lock(impl_->mu);
    std::vector<Request> found;
    impl_->changed.wait_for(lock, timeout, [&] {
        // Each check starts over, as the list may have been cleared in between. On timeout the
        // matches found so far are returned, which may be fewer than `count`.
        found.clear();
        for (auto& r : impl_->requests)
            if (found.size() < count && match(r)) found.push_back(r);
        return found.size() == count;
    });
    return found;
}

void Service::clear_requests() {
    std::lock_guard lock(impl_->mu);
    impl_->requests.clear();
}

}  // namespace e2e
