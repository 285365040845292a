#include "platform/webview/call_reader.h"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/core/app.h"
#include "platform/core/thread_checks.h"
#include "platform/webview/call_admission.h"

namespace platform {

namespace {

struct Job {
    uint64_t id = 0;
    std::string command;
    uint64_t size = 0;
    RelayedText text;
};

}  // namespace

struct CallReader::Shared {
    App& app;
    Deliver deliver;
    // The GUI thread's own: calls handed to the reading thread, oldest first. They stay here,
    // on the GUI thread, so that a window and a responder are never let go of elsewhere.
    std::deque<Invoke> reading;

    std::mutex mu;
    std::condition_variable wake;
    std::deque<Job> jobs;               // waiting for the reading thread, oldest first
    std::deque<Result<CallText>> read;  // read, waiting for the GUI thread, oldest first
    bool thread_started = false;
    bool stopping = false;

    Shared(App& a, Deliver d) : app(a), deliver(std::move(d)) {}
};

namespace {

// Hands the oldest call that has been read to the application, one per turn of the main loop.
void deliver_one(const std::shared_ptr<CallReader::Shared>& s) {
    PLATFORM_GUI_THREAD_ONLY();
    std::optional<Result<CallText>> result;
    {
        std::lock_guard lock(s->mu);
        if (s->stopping || s->read.empty() || s->reading.empty()) return;
        result.emplace(std::move(s->read.front()));
        s->read.pop_front();
    }
    Invoke call = std::move(s->reading.front());
    s->reading.pop_front();
    s->deliver(call, std::move(*result));
}

void read_calls(std::shared_ptr<CallReader::Shared> s) {
    pthread_setname_np(pthread_self(), "call-reader");
    PLATFORM_FORBID_GUI_WAITS("call-reader");
    for (;;) {
        Job job;
        {
            std::unique_lock lock(s->mu);
            s->wake.wait(lock, [&] { return s->stopping || !s->jobs.empty(); });
            if (s->stopping) return;
            job = std::move(s->jobs.front());
            s->jobs.pop_front();
        }
        auto result = read_relayed_call({job.id, job.command, job.size}, job.text.text);
        // The engine's copy of the text goes now, before the call waits for its turn.
        job.text = {};
        {
            std::lock_guard lock(s->mu);
            if (s->stopping) return;
            s->read.push_back(std::move(result));
        }
        s->app.post([s] { deliver_one(s); });
    }
}

}  // namespace

CallReader::CallReader(App& app, Deliver deliver)
    : shared_(std::make_shared<Shared>(app, std::move(deliver))) {}

CallReader::~CallReader() {
    PLATFORM_GUI_THREAD_ONLY();
    std::deque<Invoke> dropped;
    {
        std::lock_guard lock(shared_->mu);
        shared_->stopping = true;
        shared_->jobs.clear();
        shared_->read.clear();
    }
    shared_->wake.notify_all();
    // Let go of them here, on the GUI thread, whoever holds the shared state last.
    dropped.swap(shared_->reading);
}

void CallReader::read(Invoke call, uint64_t id, uint64_t size, RelayedText text) {
    PLATFORM_GUI_THREAD_ONLY();
    auto& s = *shared_;
    if (reads_inline(s.reading.size(), size)) {
        auto result = read_relayed_call({id, call.command, size}, text.text);
        text = {};
        s.deliver(call, std::move(result));
        return;
    }
    Job job{id, call.command, size, std::move(text)};
    s.reading.push_back(std::move(call));
    bool start = false;
    {
        std::lock_guard lock(s.mu);
        s.jobs.push_back(std::move(job));
        start = !std::exchange(s.thread_started, true);
    }
    if (start)
        std::thread(read_calls, shared_).detach();
    else
        s.wake.notify_one();
}

}  // namespace platform
