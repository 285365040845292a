/*
 * Makes signed update packages at test time with external tools: minisign for keys and signatures,
 * tar for archives. Signing and packing each write their input to a fresh temporary folder, run
 * the tool through the shell, read its output file back and remove the folder. The public key and
 * signatures are returned as base64 of the whole file. A tool that exits with an error becomes a
 * std::runtime_error carrying the command.
 */
#include "harness/updates.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "harness/config.h"
#include "harness/files.h"
#include "tests/base64.h"

namespace e2e {

namespace fs = std::filesystem;
using tests::base64;

namespace {

// A fresh folder under the system's temporary one.
fs::path temp_folder(std::string_view name) {
    // mkdtemp overwrites the six X's in place, so the string must be writable and afterwards holds
    // the folder's real path.
    std::string pattern = (fs::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// An inner quote closes the string, adds an escaped quote and opens it again: a'b becomes
// 'a'\''b'.
std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

}  // namespace

fs::path updater_key_dir() {
    return E2E_UPDATER_KEY_DIR;
}

std::string updater_public_key() {
    return base64(read_bytes(updater_key_dir() / "key.pub"));
}

void make_key_pair(const fs::path& dir) {
    fs::create_directories(dir);
    // -W leaves the secret key without a password, so that neither this nor signing stops at a
    // prompt.
    run("minisign -G -f -W -p " + quoted((dir / "key.pub").string()) + " -s " +
        quoted((dir / "key.sec").string()) + " >/dev/null 2>&1");
}

std::string sign_package(std::string_view package, std::string_view trusted_comment, bool legacy,
                         const fs::path& key_dir) {
    fs::path dir = temp_folder("plenvak-sign");
    fs::path file = dir / "package";
    write_bytes(file, package);
    fs::path key = (key_dir.empty() ? updater_key_dir() : key_dir) / "key.sec";
    run(std::string("minisign -S ") + (legacy ? "-l " : "") + "-s " + quoted(key.string()) +
        " -m " + quoted(file.string()) + " -x " + quoted((dir / "package.sig").string()) + " -t " +
        quoted(std::string(trusted_comment)) + " >/dev/null 2>&1");
    std::string sig = read_bytes(dir / "package.sig");
    fs::remove_all(dir);
    return base64(sig);
}

std::string gzip_tar(const std::vector<std::pair<std::string, std::string>>& files) {
    fs::path dir = temp_folder("plenvak-tar");
    std::string names;
    for (const auto& [path, bytes] : files) {
        fs::create_directories((dir / "in" / path).parent_path());
        write_bytes(dir / "in" / path, bytes);
        // Names stay relative because tar's -C enters the "in" folder first.
        names += " " + quoted(path);
    }
    run("tar -czf " + quoted((dir / "out.tar.gz").string()) + " -C " +
        quoted((dir / "in").string()) + names);
    std::string out = read_bytes(dir / "out.tar.gz");
    fs::remove_all(dir);
    return out;
}

fs::path marker_binary() {
    return binary_dir() / "plenvak-marker";
}

}  // namespace e2e
