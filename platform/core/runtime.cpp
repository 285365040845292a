/*
 * Runs work on detached threads: a fixed set of workers shares one locked queue, and spawn_loop
 * starts a thread for each loop. No thread is joined, so destroying the Runtime does not wait for
 * a running task.
 */
#include "platform/core/runtime.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

#include <pthread.h>

namespace platform {

struct Runtime::Queue {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<std::function<void()>> tasks;
    bool stopping = false;
};

Runtime::Runtime(unsigned workers) : queue_(std::make_shared<Queue>()) {
    for (unsigned i = 0; i < workers; ++i) {
        std::thread([q = queue_] {
            // Named, so that a profile tells them from the engine's threads.
            pthread_setname_np(pthread_self(), "runtime-worker");
            for (;;) {
                std::function<void()> task;
                {
                    std::unique_lock lock(q->mu);
                    q->cv.wait(lock, [&] { return q->stopping || !q->tasks.empty(); });
                    // Tested before the queue, so tasks still waiting when the Runtime goes are
                    // dropped.
                    if (q->stopping) return;
                    task = std::move(q->tasks.front());
                    q->tasks.pop_front();
                }
                // Runs without the lock, so that other workers can take tasks and this one may
                // call spawn.
                task();
            }
        }).detach();
    }
}

Runtime::~Runtime() {
    {
        std::lock_guard lock(queue_->mu);
        queue_->stopping = true;
    }
    queue_->cv.notify_all();
}

void Runtime::spawn(std::function<void()> task) {
    {
        std::lock_guard lock(queue_->mu);
        queue_->tasks.push_back(std::move(task));
    }
    queue_->cv.notify_one();
}

void Runtime::spawn_loop(std::string name, std::function<void()> loop) {
    std::thread([name = std::move(name), loop = std::move(loop)] {
        // Linux refuses a name longer than 15 bytes instead of cutting it.
        pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
        loop();
    }).detach();
}

}  // namespace platform
