/*
 * Turns the text files under /proc into numbers for one process, its threads or its descendants.
 * Each call reads afresh and keeps nothing between calls, so a rate comes from a caller
 * subtracting two results. Processes and threads may end while they are being read; a file that
 * cannot be read becomes an empty string, which the readers turn into zeros or a skipped entry.
 */
#include "proc_stats.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace bench {

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

// The value in kB of a "Name:   1234 kB" line, 0 when there is none.
uint64_t field(const std::string& text, std::string_view name) {
    size_t at = 0;
    while ((at = text.find(name, at)) != std::string::npos) {
        // Only a match at the start of a line counts: "voluntary_ctxt_switches:" also occurs
        // inside "nonvoluntary_ctxt_switches:", and must not take that line's number. stoull skips
        // the padding and stops at the unit.
        if (at == 0 || text[at - 1] == '\n') return std::stoull(text.substr(at + name.size()));
        at += name.size();
    }
    return 0;
}

pid_t parent_of(const fs::path& stat_file) {
    std::string stat = read_file(stat_file);
    // The name in parentheses may hold spaces: the fields start after the last ')'.
    auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    pid_t ppid = 0;
    // For "42 (a b) S 7 ..." the stream holds " S 7 ...", so the state takes "S" and ppid becomes
    // 7.
    rest >> state >> ppid;
    return ppid;
}

}  // namespace

std::vector<pid_t> process_tree(pid_t root) {
    std::multimap<pid_t, pid_t> children;
    std::error_code ec;
    for (auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
        pid_t pid = std::stoi(name);
        children.emplace(parent_of(entry.path() / "stat"), pid);
    }
    std::vector<pid_t> tree{root};
    // The vector is both result and work queue: children appended here are visited later in the
    // same loop. It goes by index because push_back may reallocate and invalidate iterators.
    for (size_t i = 0; i < tree.size(); ++i) {
        auto [from, to] = children.equal_range(tree[i]);
        for (auto it = from; it != to; ++it) tree.push_back(it->second);
    }
    return tree;
}

Memory memory_of(pid_t pid) {
    const fs::path dir = "/proc/" + std::to_string(pid);
    std::string rollup = read_file(dir / "smaps_rollup");
    Memory m;
    m.pid = pid;
    m.name = trimmed(read_file(dir / "comm"));
    if (rollup.empty()) return m;
    m.pss_kib = field(rollup, "Pss:");
    m.private_dirty_kib = field(rollup, "Private_Dirty:");
    m.uss_kib = field(rollup, "Private_Clean:") + m.private_dirty_kib;
    m.rss_kib = field(rollup, "Rss:");
    return m;
}

std::vector<ThreadSwitches> thread_switches(pid_t pid) {
    std::vector<ThreadSwitches> out;
    std::error_code ec;
    for (auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::string status = read_file(entry.path() / "status");
        // The thread ended after the directory was listed.
        if (status.empty()) continue;
        ThreadSwitches t;
        t.tid = std::stoi(entry.path().filename().string());
        t.name = trimmed(read_file(entry.path() / "comm"));
        t.voluntary = field(status, "voluntary_ctxt_switches:");
        t.involuntary = field(status, "nonvoluntary_ctxt_switches:");
        out.push_back(t);
    }
    return out;
}

std::vector<std::pair<uint64_t, std::string>> largest_mappings(pid_t pid, size_t count) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
    std::map<std::string, uint64_t> by_name;
    std::string line, current;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        // The dash before the first space marks a header; a hex first letter alone would also fit
        // a field such as "AnonHugePages:".
        if (std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < line.find(' ')) {
            // "start-end perms offset dev inode   name"
            std::istringstream header(line);
            std::string range, perms, offset, dev, inode, name;
            header >> range >> perms >> offset >> dev >> inode;
            std::getline(header, name);
            // A mapping without a name leaves nothing or only blanks; find_first_not_of then gives
            // npos and the whole string is erased.
            name.erase(0, name.find_first_not_of(' '));
            current = name.empty() ? "[anon]" : name;
        } else if (line.rfind("Pss:", 0) == 0) {
            // Mappings with the same name add up, so a library's several segments count as one
            // entry.
            by_name[current] += std::stoull(line.substr(4));
        }
    }
    std::vector<std::pair<uint64_t, std::string>> out;
    for (auto& [name, kib] : by_name) out.emplace_back(kib, name);
    // Sorting through reverse iterators puts the largest first, which the cut to count below
    // relies on.
    std::sort(out.rbegin(), out.rend());
    if (out.size() > count) out.resize(count);
    return out;
}

}  // namespace bench
