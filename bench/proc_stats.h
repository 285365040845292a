#pragma once
// What /proc says about a running program: its process tree, the memory of each process and
// the context switches of each thread.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// The process and every process below it.
std::vector<pid_t> process_tree(pid_t root);

struct Memory {
    pid_t pid = 0;
    std::string name;      // comm
    uint64_t pss_kib = 0;  // smaps_rollup Pss
    uint64_t private_dirty_kib = 0;
    uint64_t uss_kib = 0;  // private clean + private dirty: what no other process shares
    uint64_t rss_kib = 0;
};
// Summed from /proc/PID/smaps_rollup; a process that is gone counts nothing.
Memory memory_of(pid_t pid);

struct ThreadSwitches {
    pid_t tid = 0;
    std::string name;  // comm
    uint64_t voluntary = 0;
    uint64_t involuntary = 0;
};
std::vector<ThreadSwitches> thread_switches(pid_t pid);

// The largest mappings of a process by Pss, "KIB  NAME" lines, largest first.
std::vector<std::pair<uint64_t, std::string>> largest_mappings(pid_t pid, size_t count);

}  // namespace bench
