/*
 * Installs a small shell script as the default handler for given URL schemes and reads back the
 * addresses it was started with. The constructor writes the script, a desktop entry that runs it,
 * and a mimeapps.list that selects this entry. The script runs in a process of its own, so the log
 * file is the only link back: opened parses it and wait_opened polls it.
 */
#include "fakes/url_recorder.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace e2e {

namespace fs = std::filesystem;

namespace {

void write_text(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Output is buffered, so a failed open or write is checked for after the flush.
    if (!out.flush()) throw std::runtime_error("url recorder: cannot write " + path.string());
}

// A file that cannot be opened gives empty text, which covers a log before the first address and a
// profile without mimeapps.list.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A single-quoted shell word.
std::string shell_quote(const std::string& s) {
    std::string out = "'";
    // A single quote cannot be escaped inside single quotes, so it closes the word, adds an
    // escaped quote and reopens: it's becomes 'it'\''s'.
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// mimeapps.list with the handler as the default of each type: other sections, and other
// types of the defaults section, stay as they were.
std::string with_defaults(const std::string& old, const std::vector<std::string>& types) {
    const std::string header = "[Default Applications]";
    std::vector<std::string> lines;
    std::istringstream in(old);
    for (std::string line; std::getline(in, line);) lines.push_back(line);

    std::vector<std::string> out;
    bool in_defaults = false, placed = false;
    auto place = [&] {
        for (auto& t : types) out.push_back(t + "=" + UrlRecorder::entry_name + ";");
        placed = true;
    };
    for (auto& line : lines) {
        if (!line.empty() && line[0] == '[') {
            in_defaults = line == header;
            out.push_back(line);
            // New lines go right below the first defaults header. With http as the only type, a
            // section holding text/html=a.desktop and x-scheme-handler/http=b.desktop keeps the
            // first line, loses the second and starts with the recorder's line.
            if (in_defaults && !placed) place();
            continue;
        }
        if (in_defaults) {
            auto eq = line.find('=');
            std::string key = eq == std::string::npos ? "" : line.substr(0, eq);
            bool ours = false;
            for (auto& t : types) ours = ours || key == t;
            // Drops the old choice for a type being set, so that it cannot compete with the new
            // one.
            if (ours) continue;
        }
        out.push_back(line);
    }
    if (!placed) {
        out.push_back(header);
        place();
    }
    std::string text;
    for (auto& line : out) text += line + "\n";
    return text;
}

}  // namespace

UrlRecorder::UrlRecorder(const fs::path& data_home, const fs::path& config_home,
                         std::vector<std::string> schemes) {
    const fs::path folder = data_home / "e2e-url-recorder";
    log_ = folder / "opened.log";
    const fs::path program = folder / "record";
    // One line per address; an address that is opened never holds a newline.
    write_text(program, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> " + shell_quote(log_.string()) + "\n");
    // A newly created file has no execute permission, and the desktop entry runs the script
    // directly.
    chmod(program.c_str(), 0755);

    std::vector<std::string> types;
    std::string mime;
    for (auto& s : schemes) {
        types.push_back("x-scheme-handler/" + s);
        mime += types.back() + ";";
    }
    const std::string entry =
        "[Desktop Entry]\nType=Application\nName=URL recorder\n"
        "Terminal=false\nNoDisplay=true\n";
    // %u hands the program a single address, which the script reads as $1.
    write_text(data_home / "applications" / entry_name,
               entry + "Exec=\"" + program.string() + "\" %u\nMimeType=" + mime + "\n");
    const fs::path list = config_home / "mimeapps.list";
    // The old list is read in full before write_text truncates the same file.
    write_text(list, with_defaults(read_text(list), types));
}

UrlRecorder::UrlRecorder(const Profile& profile, std::vector<std::string> schemes)
    : UrlRecorder(profile.data, profile.config, std::move(schemes)) {}

std::vector<std::string> UrlRecorder::opened() const {
    std::vector<std::string> out;
    // Only whole lines: the handler may be half way through writing the last one.
    const std::string text = read_text(log_);
    size_t start = 0;
    // Text after the last newline is left out: "a\nb" gives just "a" until the newline after b
    // arrives.
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        out.push_back(text.substr(start, nl - start));
    return out;
}

std::vector<std::string> UrlRecorder::wait_opened(size_t count,
                                                  std::chrono::milliseconds timeout) const {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto seen = opened();
        // The log is read before the deadline is checked, so even a zero timeout gets one look.
        // The result may hold more than count addresses.
        if (seen.size() >= count || std::chrono::steady_clock::now() >= deadline) return seen;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace e2e
