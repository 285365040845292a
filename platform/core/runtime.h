#pragma once
// Tasks and timers off the GUI thread.
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace platform {

class Runtime {
  public:
    explicit Runtime(unsigned workers = 4);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Runs task on a worker; never blocks the caller.
    void spawn(std::function<void()> task);
    // Sleeps inside a task.
    static void sleep(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

    // The task queue, shared with the workers, which may outlive the Runtime while a task
    // sleeps.
    struct Queue;

  private:
    std::shared_ptr<Queue> queue_;
};

}  // namespace platform
