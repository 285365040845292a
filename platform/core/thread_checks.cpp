/*
 * Holds the GUI thread's id and a mark on each forbidden thread, and aborts the process when a
 * check against them fails.
 */
#include "platform/core/thread_checks.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {
// Names no thread at first, so require_gui_thread fails until note_gui_thread has run.
std::atomic<std::thread::id> gui_thread;
// Only the pointer is kept: the name must live as long as its thread makes checks.
thread_local const char* no_gui_waits = nullptr;
}  // namespace

void note_gui_thread(std::thread::id id) {
    gui_thread.store(id);
}

void require_gui_thread(const char* where) {
    if (std::this_thread::get_id() == gui_thread.load()) return;
    std::fprintf(stderr, "%s called off the GUI thread\n", where);
    std::abort();
}

void forbid_gui_waits(const char* thread_name) {
    no_gui_waits = thread_name;
}

void require_gui_wait_allowed(const char* where) {
    if (!no_gui_waits) return;
    std::fprintf(stderr, "%s waits for the GUI thread from the %s thread, which the GUI thread "
                         "may itself be waiting for\n", where, no_gui_waits);
    std::abort();
}

}  // namespace platform
