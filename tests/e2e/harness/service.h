#pragma once
// The stand-in for the service: an HTTPS server inside the test process, on a thread of its
// own. It answers as every host of the service (routed by the Host header), records every
// request, serves per-test answers, and carries the page driver through which a test runs
// scripts in the pages it serves.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harness/config.h"

namespace e2e {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using namespace std::chrono_literals;

// One request as the stand-in received it. Requests of the page driver (/__drv/) are not kept.
struct Request {
    std::string scheme;  // "https" or "http"
    std::string host;    // from the Host header, lower case, without the port
    int port = 0;        // the listener's port
    std::string method;
    std::string path;                            // as sent, still percent-encoded
    std::string query;                           // without "?"; empty when there is none
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    Clock::time_point time;
    uint64_t serial = 0;  // order of arrival, from 1
    // Bytes of the answer's body written to the connection by the time of the copy: a client
    // that stops reading leaves the rest of a streamed body unsent.
    size_t body_sent = 0;

    // The header's value, empty when absent; the name in any case.
    std::string header(std::string_view name) const;
    // scheme://host:port/path?query
    std::string url() const;
};
using RequestPredicate = std::function<bool(const Request&)>;
// A request for this host and path (path without the query).
RequestPredicate request_to(std::string_view host, std::string_view path);

// An answer a test puts in place of the default one.
struct Response {
    int status = 200;
    std::string content_type = "text/html; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    milliseconds delay{0};  // answer this much later
    bool hang = false;      // never answer (until the service stops or the client gives up)
    // A streamed body: `body` and then this many bytes of filler, made piece by piece as the
    // connection takes them, so that the stand-in never holds a large body.
    size_t filler = 0;
    milliseconds trickle{0};  // a streamed body sent a byte at a time, this far apart
    bool chunked = false;     // a streamed body without a Content-Length

    static Response page(std::string html);
    static Response content(std::string body, std::string content_type);
    static Response status_code(int status);  // an empty body
    static Response redirect(std::string location, int status = 302);
    static Response hanging();
    // `bytes` of filler, streamed.
    static Response streamed(size_t bytes, std::string content_type);
    Response& after(milliseconds d) {
        delay = d;
        return *this;
    }
    Response& header(std::string name, std::string value) {
        headers.emplace_back(std::move(name), std::move(value));
        return *this;
    }
    Response& with_filler(size_t bytes) {
        filler = bytes;
        return *this;
    }
    Response& trickling(milliseconds every) {
        trickle = every;
        return *this;
    }
    Response& without_length() {
        chunked = true;
        return *this;
    }
    bool is_streamed() const { return filler > 0 || trickle > 0ms || chunked; }
};

// A document running the page driver.
struct Client {
    std::string id;
    std::string href;     // the document's address at its latest poll
    bool top = true;      // the top frame (not a frame inside a page)
    std::string window;   // the window's label where the test host shows it, else empty
    uint64_t serial = 0;  // order in which documents first appeared, from 1
};
using ClientPredicate = std::function<bool(const Client&)>;
// A top-level document whose address starts with the prefix (empty: any).
ClientPredicate top_document(std::string_view href_prefix = "");
// The top-level document of the test host's window with this label.
ClientPredicate window_document(std::string_view label);
// A document inside a frame whose address starts with the prefix (empty: any).
ClientPredicate frame_document(std::string_view href_prefix = "");

struct EvalResult {
    bool ok = false;
    nlohmann::json value;  // what the script returned (null for undefined)
    std::string error;     // when !ok: the rejection's text, or why there is no answer
    bool timed_out = false;
};

class Service {
  public:
    struct Options {
        std::filesystem::path cert = cert_file();
        std::filesystem::path key = key_file();
        int port = e2e::port;  // https; port+1 https, port+2 plain http
    };
    // Does not start: call start().
    Service();
    explicit Service(Options options);
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Throws std::runtime_error when a listener cannot be opened. Answers, records and known
    // documents survive a stop and a start.
    void start();
    void stop();  // closes the listeners and every open connection
    bool running() const;
    // The listeners' addresses, for people.
    std::vector<std::string> addresses() const;
    // Back to the defaults: no answers set, nothing recorded, no documents known; started.
    void reset();

    // Answers for host + path (path without the query); host "*" matches every host. A set
    // for the exact host wins over "*".
    void set(std::string_view host, std::string_view path, Response response);
    void clear(std::string_view host, std::string_view path);
    void clear_answers();

    std::vector<Request> requests() const;
    std::vector<Request> requests(const RequestPredicate& match) const;
    // The first recorded request that matches, waiting at most `timeout` for one.
    std::optional<Request> wait_request(const RequestPredicate& match, milliseconds timeout);
    // The first `count` matching requests, waiting at most `timeout` for them; fewer when
    // they do not come in time.
    std::vector<Request> wait_requests(const RequestPredicate& match, size_t count,
                                       milliseconds timeout);
    void clear_requests();

    // Documents whose driver polled recently.
    std::vector<Client> clients() const;
    uint64_t last_client_serial() const;
    // The newest live document that matches and appeared after `newer_than` (a serial),
    // waiting at most `timeout`.
    std::optional<Client> find_client(const ClientPredicate& match, milliseconds timeout,
                                      uint64_t newer_than = 0);
    // The same; throws std::runtime_error naming the documents seen when none matches.
    Client wait_client(const ClientPredicate& match, milliseconds timeout = 15s,
                       uint64_t newer_than = 0);
    // The token that launch() hands to the test host (E2E_DRIVER_TOKEN) and that the driver
    // script served here carries: documents with another token, left over from another test
    // program, are told to stop and never listed.
    const std::string& driver_token() const;
    // Runs script as the body of an async function in the document and waits for its outcome.
    EvalResult eval(const Client& client, std::string script, milliseconds timeout = 10s);

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace e2e
