// plenvak-config-gen: turns config/, the pages of ui/ and icons/32x32.png into the one C++
// source of the compiled-in application data.
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app_config.h"
#include "catalogue.h"
#include "compress.h"
#include "emit.h"
#include "fail.h"
#include "icon.h"
#include "settings.h"

namespace {

using namespace plenvak::gen;
namespace fs = std::filesystem;

struct Args {
    std::map<std::string, std::string> values;
    std::vector<std::string> pages;

    // The reference points into values and stays valid while this Args lives unchanged.
    const std::string& get(const std::string& name) const {
        auto it = values.find(name);
        if (it == values.end()) fail("missing --" + name + "=");
        return it->second;
    }
};

Args parse_args(int argc, char** argv) {
    Args args;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Splits at the first "=", so a value may hold more of them: "--updater-pubkey=ab=" gives
        // "ab=".
        size_t eq = arg.find('=');
        if (!arg.starts_with("--") || eq == std::string::npos) fail("bad argument: " + arg);
        std::string name = arg.substr(2, eq - 2);
        std::string value = arg.substr(eq + 1);
        // page may repeat and keeps its order. Other names must be unique: emplace leaves an
        // existing entry alone and reports it.
        if (name == "page") {
            args.pages.push_back(value);
        } else if (!args.values.emplace(name, value).second) {
            fail("--" + name + " given twice");
        }
    }
    return args;
}

// The root build file derives the suffix and the address from the host and the port; a
// mismatch would put two different ports into the program.
Settings read_settings(const Args& args) {
    // The initializers follow the field order of Settings. All are strings, so a swapped pair
    // would still compile.
    Settings s{args.get("domain"),      args.get("web-host"), args.get("port"),
               args.get("port-suffix"), args.get("web-url"),  args.get("updater-pubkey")};
    if (s.domain.empty() || s.web_host.empty()) fail("the domain and the web host must be set");
    // An empty port needs an empty suffix; port "8443" needs ":8443".
    if (s.port_suffix != (s.port.empty() ? "" : ":" + s.port)) {
        fail("port suffix \"" + s.port_suffix + "\" does not match port \"" + s.port + "\"");
    }
    if (s.web_url != "https://" + s.web_host + s.port_suffix + "/") {
        fail("web URL \"" + s.web_url + "\" does not match the web host and port");
    }
    return s;
}

// Writes beside the target and then renames, so path gets the complete text or keeps what it had.
// The temporary name only gains ".tmp", which keeps both in one directory.
void write_file(const fs::path& path, const std::string& text) {
    fs::path tmp = path;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
        // flush pushes out buffered text, and its result also covers a failed open or write. The
        // block then closes the file before the rename.
        if (!out.flush()) fail("cannot write " + tmp.string());
    }
    std::error_code ec;
    fs::rename(tmp, path, ec);
    if (ec) fail("cannot write " + path.string() + ": " + ec.message());
}

}  // namespace

// Settings come first because the configuration, the tables and the start page take them. The
// output is written last, so a failed check leaves the earlier file in place.
int main(int argc, char** argv) {
    Args args = parse_args(argc, argv);
    Settings settings = read_settings(args);

    AppConfig config = read_app_config(args.get("app"), settings);
    Tables tables = read_tables(args.get("permissions"), args.get("capabilities"), settings);

    if (args.pages.empty()) fail("no --page given");
    std::vector<Page> pages;
    fs::path ui = args.get("ui");
    for (const auto& name : args.pages) {
        std::string text = read_file(ui / name);
        // Only the start page names the service: it hands over to the web client.
        if (name == "index.html") text = substitute_page(std::move(text), settings);
        // plain_size counts the text after substitution and before compression.
        pages.push_back({"/" + name, brotli_compress(text, (ui / name).string()), text.size()});
    }

    std::vector<uint8_t> icon = decode_icon(args.get("icon"));

    write_file(args.get("out"), emit_source(config, pages, icon, tables));
    return 0;
}
