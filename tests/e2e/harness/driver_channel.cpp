// The service's side of the page driver: documents poll for scripts, post their outcomes, and
// the test thread waits for both.
#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "harness/service_impl.h"

namespace e2e {

namespace {

// WebKit opens at most six connections per host; polls held open beyond this many would
// starve the pages' own requests to the web client's host.
constexpr size_t max_held_polls = 4;
// A poll still held after this long is ended by expire() with an empty 204.
constexpr milliseconds poll_hold = 10s;
// A document whose poll was answered early waits this long before it polls again.
constexpr int crowded_wait_ms = 200;
// A document is live while it polls or polled within this time.
constexpr milliseconds live_after_poll = 5s;

using nlohmann::json;

// A missing query, a missing field and an empty field all come back as an empty string.
std::string form_field(GHashTable* query, const char* name) {
    if (!query) return {};
    auto* value = static_cast<const char*>(g_hash_table_lookup(query, name));
    return value ? value : "";
}

// Call it with `mu` held. Documents that are no longer live are listed too, which shows a page
// that loaded and then went quiet.
std::string describe_documents(
    const std::map<std::string, Service::Impl::Document, std::less<>>& documents) {
    std::ostringstream out;
    if (documents.empty()) out << " none";
    for (auto& [id, d] : documents)
        out << "\n  #" << d.client.serial << (d.client.top ? " top " : " frame ") << d.client.href
            << (d.client.window.empty() ? "" : " in window " + d.client.window);
    return out.str();
}

}  // namespace

ClientPredicate top_document(std::string_view href_prefix) {
    // The prefix is copied into the closure, because the view may end before the predicate is last
    // called.
    return [prefix = std::string(href_prefix)](const Client& c) {
        return c.top && c.href.starts_with(prefix);
    };
}

ClientPredicate window_document(std::string_view label) {
    return [label = std::string(label)](const Client& c) { return c.top && c.window == label; };
}

ClientPredicate frame_document(std::string_view href_prefix) {
    return [prefix = std::string(href_prefix)](const Client& c) {
        return !c.top && c.href.starts_with(prefix);
    };
}

// --- The server thread ---------------------------------------------------------------------

void Service::Impl::serve_driver(SoupServerMessage* msg, const char* path) {
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
    soup_message_headers_replace(headers, "Access-Control-Allow-Origin", "*");
    soup_message_headers_replace(headers, "Access-Control-Allow-Methods", "GET, POST, OPTIONS");
    soup_message_headers_replace(headers, "Access-Control-Allow-Headers", "Content-Type");
    // Polls are repeated GETs, so a cached answer could hand a page an old script.
    soup_message_headers_replace(headers, "Cache-Control", "no-store");
    std::string_view p = path;
    std::string_view method = soup_server_message_get_method(msg);
    // Browsers send OPTIONS ahead of some cross-origin requests; the empty 204 with the headers
    // above lets the real request follow.
    if (method == "OPTIONS")
        set_answer(msg, 204, {}, {});
    else if (p == "/__drv/driver.js")
        set_answer(msg, 200, "text/javascript; charset=utf-8", driver_script);
    else if (p == "/__drv/poll")
        poll(msg);
    else if (p == "/__drv/result" && method == "POST")
        take_result(msg);
    else
        set_answer(msg, 404, "text/plain", "no such driver address");
}

// Registers or refreshes the document, then either hands it the first queued job at once or holds
// the request open for deliver() to answer. Both run on the server thread, so deliver() cannot
// slip in between the look at the queue and the hold.
void Service::Impl::poll(SoupServerMessage* msg) {
    GHashTable* query = nullptr;
    if (const char* q = g_uri_get_query(soup_server_message_get_uri(msg)))
        query = soup_form_decode(q);
    std::string id = form_field(query, "id");
    std::string href = form_field(query, "href");
    bool top = form_field(query, "top") == "1";
    std::string window = form_field(query, "window");
    std::string their_token = form_field(query, "token");
    if (query) g_hash_table_unref(query);
    if (id.empty()) return set_answer(msg, 400, "text/plain", "missing id");
    // A page that carries another token is told to stop and is not entered in `documents`.
    if (their_token != token) return set_answer(msg, 200, "application/json", R"({"stop":true})");

    // One poll per document: a newer one replaces the one held.
    for (;;) {
        auto it = std::find_if(held.begin(), held.end(), [&](auto& h) { return h->client == id; });
        if (it == held.end()) break;
        // The copy keeps the Held alive while finish() takes it out of `held`.
        auto h = *it;
        // This has to come before `polling` is set below, since finish() clears that flag for the
        // document. It also locks `mu`, so the lock must be free here. A poll already done gets no
        // second answer but is still removed, which lets the loop end.
        finish(*h, [&] { set_answer(h->msg, 204, {}, {}); });
    }

    std::optional<Job> job;
    {
        std::lock_guard lock(mu);
        auto& d = documents[id];
        // The serial is given once, at the first poll; later polls refresh the other fields. After
        // reset() the same document gets a new serial with its next poll.
        if (d.client.id.empty()) {
            d.client.id = id;
            d.client.serial = next_serial++;
        }
        d.client.href = href;
        d.client.top = top;
        d.client.window = window;
        d.last_seen = Clock::now();
        if (!d.jobs.empty()) {
            // One job goes out per poll, oldest first; the others wait for the next poll.
            job = std::move(d.jobs.front());
            d.jobs.pop_front();
        } else {
            d.polling = true;
        }
    }
    // Wakes find_client(), which may be waiting for this document.
    changed.notify_all();
    if (job) {
        json body = {{"seq", job->seq}, {"script", job->script}};
        return set_answer(msg, 200, "application/json", body.dump());
    }

    size_t polls =
        std::count_if(held.begin(), held.end(), [](auto& h) { return !h->client.empty(); });
    if (polls >= max_held_polls) {
        // `held` is in order of arrival, so the first poll found is the oldest. With four held, a
        // fifth ends the first of them and takes the free place, so four stay held.
        auto oldest =
            *std::find_if(held.begin(), held.end(), [](auto& h) { return !h->client.empty(); });
        json body = {{"wait", crowded_wait_ms}};
        finish(*oldest, [&] { set_answer(oldest->msg, 200, "application/json", body.dump()); });
    }
    auto h = std::make_shared<Held>();
    h->msg = msg;
    h->client = id;
    hold(h, poll_hold);
}

void Service::Impl::take_result(SoupServerMessage* msg) {
    GBytes* bytes = soup_message_body_flatten(soup_server_message_get_request_body(msg));
    gsize size = 0;
    auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    json answer = json::parse(data ? data : "", data ? data + size : nullptr, nullptr, false);
    g_bytes_unref(bytes);
    // With exceptions switched off, malformed JSON arrives here as a discarded value. A negative
    // or fractional seq is refused as well, so the conversion to uint64_t below holds.
    if (answer.is_discarded() || !answer.is_object() || !answer.contains("seq") ||
        !answer["seq"].is_number_unsigned())
        return set_answer(msg, 400, "text/plain", "not a driver result");

    EvalResult result;
    result.ok = answer.value("ok", false);
    if (result.ok) {
        if (answer.contains("value")) result.value = answer["value"];
    } else {
        // Without an "error" key the lookup adds a null, and the error text becomes "null".
        auto& error = answer["error"];
        result.error = error.is_string() ? error.get<std::string>() : error.dump();
    }
    {
        std::lock_guard lock(mu);
        results[answer["seq"].get<uint64_t>()] = std::move(result);
    }
    changed.notify_all();
    set_answer(msg, 204, {}, {});
}

// Runs on the server thread after eval() has queued a job, and answers the document's held poll
// with the first job in its queue.
void Service::Impl::deliver(const std::string& client) {
    auto it = std::find_if(held.begin(), held.end(), [&](auto& h) { return h->client == client; });
    if (it == held.end() || (*it)->done) return;  // the next poll takes the job
    std::optional<Job> job;
    {
        std::lock_guard lock(mu);
        auto d = documents.find(client);
        // The queue may be empty by now: a poll took the job, or eval() gave up and withdrew it.
        if (d == documents.end() || d->second.jobs.empty()) return;
        job = std::move(d->second.jobs.front());
        d->second.jobs.pop_front();
    }
    auto h = *it;
    json body = {{"seq", job->seq}, {"script", job->script}};
    finish(*h, [&] { set_answer(h->msg, 200, "application/json", body.dump()); });
}

bool Service::Impl::alive(const Document& d, Clock::time_point now) const {
    // The flag covers a poll for as long as it is held, which may exceed the time window. The
    // window covers the gap after a poll that was answered at once, while the page runs its
    // script.
    return d.polling || now - d.last_seen < live_after_poll;
}

// --- The test thread -----------------------------------------------------------------------

std::vector<Client> Service::clients() const {
    std::lock_guard lock(impl_->mu);
    std::vector<Client> out;
    auto now = Clock::now();
    for (auto& [id, d] : impl_->documents)
        if (impl_->alive(d, now)) out.push_back(d.client);
    std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.serial < b.serial; });
    return out;
}

uint64_t Service::last_client_serial() const {
    std::lock_guard lock(impl_->mu);
    // Passed as `newer_than`, this admits only documents first seen later: when the next serial is
    // 7 it returns 6, and the next new document matches.
    return impl_->next_serial - 1;
}

std::optional<Client> Service::find_client(const ClientPredicate& match, milliseconds timeout,
                                           uint64_t newer_than) {
    // At least one look is taken, even with a timeout of zero.
    auto deadline = Clock::now() + timeout;
    std::unique_lock lock(impl_->mu);
    for (;;) {
        auto now = Clock::now();
        // The pointer stays valid because `mu` is held until the client has been copied out. The
        // predicate runs under that lock too, so it must not call back into the service.
        const Client* best = nullptr;
        for (auto& [id, d] : impl_->documents) {
            const Client& c = d.client;
            if (c.serial > newer_than && impl_->alive(d, now) && match(c) &&
                (!best || c.serial > best->serial))
                best = &c;
        }
        if (best) return *best;
        if (now >= deadline) return std::nullopt;
        // Liveness changes with time alone: look again now and then.
        impl_->changed.wait_for(lock, std::min<Clock::duration>(100ms, deadline - now));
    }
}

Client Service::wait_client(const ClientPredicate& match, milliseconds timeout,
                            uint64_t newer_than) {
    if (auto c = find_client(match, timeout, newer_than)) return *c;
    std::lock_guard lock(impl_->mu);
    // The last requests tell a page that never loaded from one whose driver never polled.
    std::string last;
    const auto& all = impl_->requests;
    // With 8 requests this starts at index 3 and lists five; with 3 it starts at 0 and lists them
    // all.
    for (size_t i = all.size() > 5 ? all.size() - 5 : 0; i < all.size(); ++i)
        last += "\n  " + all[i].method + " " + all[i].url();
    throw std::runtime_error("no page driver document matched within " +
                             std::to_string(timeout.count()) +
                             " ms; documents seen:" + describe_documents(impl_->documents) +
                             "\nlast requests:" + (last.empty() ? " none" : last));
}

// Queues the script, nudges the server thread and sleeps until take_result() files an outcome
// under the same number. A script error, an unknown document and a timeout come back in the
// result, not as exceptions.
EvalResult Service::eval(const Client& client, std::string script, milliseconds timeout) {
    auto& in = *impl_;
    uint64_t seq;
    {
        std::lock_guard lock(in.mu);
        auto it = in.documents.find(client.id);
        if (it == in.documents.end()) return {false, nullptr, "no such document: " + client.href};
        // reset() leaves this counter alone, so a late answer to an earlier script cannot pass for
        // the answer to a new one.
        seq = in.next_seq++;
        it->second.jobs.push_back({seq, std::move(script)});
    }
    // The id is captured by value, as the caller's client may be gone when the server thread gets
    // to it. With the server stopped there is no context to post to, and the job stays queued
    // until the timeout.
    if (running()) in.run_on_server([&in, id = client.id] { in.deliver(id); });

    std::unique_lock lock(in.mu);
    if (in.changed.wait_for(lock, timeout, [&] { return in.results.contains(seq); })) {
        EvalResult result = std::move(in.results[seq]);
        in.results.erase(seq);
        return result;
    }
    // Withdraws a job no poll has taken yet, so that it does not run during a later step of the
    // test. One already handed out cannot be called back.
    if (auto it = in.documents.find(client.id); it != in.documents.end())
        std::erase_if(it->second.jobs, [&](const Impl::Job& j) { return j.seq == seq; });
    EvalResult result;
    result.timed_out = true;
    result.error = "no answer within " + std::to_string(timeout.count()) +
                   " ms from the document at " + client.href;
    return result;
}

}  // namespace e2e
