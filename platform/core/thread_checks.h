#pragma once
// Checks of the threading contract in builds made with PLATFORM_THREAD_CHECKS (test builds):
// the members that only the GUI thread may call, and the threads that must never wait for the
// GUI thread. A broken rule stops the process at once with a line that names the caller; in
// other builds the checks cost nothing.
#include <thread>

namespace platform {

// The thread that runs the GTK main loop, as the App records it when it is made.
void note_gui_thread(std::thread::id id);
// Stops the process when the caller is not on the GUI thread.
void require_gui_thread(const char* where);
// Marks the calling thread as one the GUI thread may itself wait for (a key reader that it
// hands registrations to): a wait for the GUI thread from there would never end.
void forbid_gui_waits(const char* thread_name);
// Stops the process when the calling thread was marked by forbid_gui_waits.
void require_gui_wait_allowed(const char* where);

}  // namespace platform

#ifdef PLATFORM_THREAD_CHECKS
#define PLATFORM_GUI_THREAD_ONLY() ::platform::require_gui_thread(__func__)
#define PLATFORM_GUI_WAIT_ALLOWED() ::platform::require_gui_wait_allowed(__func__)
#define PLATFORM_FORBID_GUI_WAITS(name) ::platform::forbid_gui_waits(name)
#else
#define PLATFORM_GUI_THREAD_ONLY() ((void)0)
#define PLATFORM_GUI_WAIT_ALLOWED() ((void)0)
#define PLATFORM_FORBID_GUI_WAITS(name) ((void)0)
#endif
