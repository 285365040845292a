#pragma once
// Work off the GUI thread, of two kinds. A task that ends (a check, a command, an install)
// goes to `spawn`, whose few workers take the tasks in turn: a task that never ended would
// hold one of them for good, and with every worker held no task would run again. A loop that
// never returns (a periodic check, a reminder) goes to `spawn_loop`, on a thread of its own.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace platform {

class Runtime {
  public:
    explicit Runtime(unsigned workers = 4);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Runs a task that ends on a worker; never blocks the caller.
    void spawn(std::function<void()> task);
    // Runs a loop that never returns on a thread of its own named `name` (profiles and
    // debuggers show its first 15 bytes); never blocks the caller.
    void spawn_loop(std::string name, std::function<void()> loop);
    // Sleeps inside a task or a loop.
    static void sleep(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

    // The task queue, shared with the workers, which may outlive the Runtime while a task
    // sleeps.
    struct Queue;

  private:
    std::shared_ptr<Queue> queue_;
};

}  // namespace platform
