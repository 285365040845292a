#include "harness/config.h"

namespace e2e {

std::string https_url(std::string_view host, std::string_view path, int on_port) {
    return "https://" + std::string(host) + ":" + std::to_string(on_port) + std::string(path);
}

std::string http_url(std::string_view host, std::string_view path) {
    return "http://" + std::string(host) + ":" + std::to_string(http_port) + std::string(path);
}

std::filesystem::path binary_dir() {
    return E2E_BINARY_DIR;
}
std::filesystem::path source_dir() {
    return E2E_SOURCE_DIR;
}
std::filesystem::path fixtures_dir() {
    return source_dir() / "tests" / "fixtures";
}
std::filesystem::path cert_file() {
    return E2E_CERT_FILE;
}
std::filesystem::path key_file() {
    // Derived from the certificate's folder, so the two files have to stay together.
    return cert_file().parent_path() / "key.pem";
}
std::filesystem::path app_binary() {
    return binary_dir() / "plenvak";
}
std::filesystem::path test_host_binary() {
    return binary_dir() / "plenvak-test-host";
}

}  // namespace e2e
