#pragma once
// Inside the stand-in service: state shared by the test thread and the server thread, and the
// server thread's own bookkeeping of answers it holds back.
#include <libsoup/soup.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "harness/service.h"

namespace e2e {

// A message whose answer waits: a held driver poll, a delayed or hanging answer, a streamed
// body. Server thread only.
struct Held {
    Service::Impl* owner = nullptr;
    SoupServerMessage* msg = nullptr;  // referenced
    bool done = false;                 // answered, finished or disconnected
    GSource* timer = nullptr;
    std::string client;      // a driver poll: the document's id
    Response answer;         // a delayed or streamed answer
    uint64_t request = 0;    // the serial of the request it answers
    bool streaming = false;  // the streamed body has begun
    size_t handed = 0;       // bytes of the streamed body handed to the message so far
};

struct Service::Impl {
    Options options;
    std::string token;          // the page driver's token for this service
    std::string driver_script;  // with the base address and the token filled in
    std::string page_template;

    // Shared, under mu.
    mutable std::mutex mu;
    std::condition_variable changed;
    std::vector<Request> requests;
    uint64_t next_request = 1;
    std::map<std::pair<std::string, std::string>, Response, std::less<>> answers;
    struct Job {
        uint64_t seq;
        std::string script;
    };
    struct Document {
        Client client;
        Clock::time_point last_seen;
        bool polling = false;  // a poll is held open now
        std::deque<Job> jobs;
    };
    std::map<std::string, Document, std::less<>> documents;
    std::map<uint64_t, EvalResult> results;
    uint64_t next_seq = 1;
    uint64_t next_serial = 1;

    // The server thread.
    std::thread thread;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    SoupServer* server = nullptr;
    std::vector<std::string> addresses;
    // Server thread only.
    std::deque<std::shared_ptr<Held>> held;

    // Server thread.
    std::string open();  // starts the listeners; the error's text, empty on success
    void close();
    void serve(SoupServerMessage* msg, const char* path);
    Response default_answer(const Request& request) const;
    // Pauses the message until expire() (after timeout, none: never) or finish().
    void hold(std::shared_ptr<Held> h, std::optional<milliseconds> timeout);
    void keep(std::shared_ptr<Held> h);     // tracked until it finishes; not paused
    void arm(Held& h, milliseconds after);  // expire() then
    void expire(Held& h);
    // A streamed answer: its head, then its body piece by piece.
    void begin_stream(Held& h);
    void hand_piece(Held& h);
    void wrote_piece(Held& h);
    void count_sent(const Held& h, size_t bytes);
    void finish(Held& h, const std::function<void()>& write);
    void forget(Held& h);  // the message finished or its connection closed
    void release(Held& h);
    // Any thread, while running.
    void run_on_server(std::function<void()> fn);

    // The page driver's side (driver_channel.cpp).
    void serve_driver(SoupServerMessage* msg, const char* path);
    void poll(SoupServerMessage* msg);
    void take_result(SoupServerMessage* msg);
    void deliver(const std::string& client);
    bool alive(const Document& d, Clock::time_point now) const;
};

// Sets a complete answer on a message (server thread).
void set_answer(SoupServerMessage* msg, int status, std::string_view content_type,
                std::string_view body);

}  // namespace e2e
