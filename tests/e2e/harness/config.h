#pragma once
// Where the end-to-end tests find things, and the addresses of the stand-in service. The
// values come from the build (compile definitions set by tests/e2e/CMakeLists.txt).
#include <filesystem>
#include <string>
#include <string_view>

namespace e2e {

// The service's hosts as the test build names them.
inline constexpr std::string_view web_host = E2E_WEB_HOST;           // the web client
inline constexpr std::string_view domain = E2E_DOMAIN;               // the bare domain
inline constexpr std::string_view other_host = "other." E2E_DOMAIN;  // another subdomain
inline constexpr std::string_view foreign_host = "foreign.localhost";
inline constexpr std::string_view shell_http_host = "shell.localhost";  // http form of shell://

// The stand-in's listeners: https on `port` (the service's port) and `other_port`, plain http
// on `http_port`.
inline constexpr int port = E2E_PORT;
inline constexpr int other_port = E2E_PORT + 1;
inline constexpr int http_port = E2E_PORT + 2;

// "https://HOST:PORT" + path; "http://HOST:http_port" + path.
std::string https_url(std::string_view host, std::string_view path = "/", int on_port = port);
std::string http_url(std::string_view host, std::string_view path = "/");
// The web client's address, as the app opens it.
inline std::string web_url(std::string_view path = "/") {
    return https_url(web_host, path);
}

std::filesystem::path binary_dir();  // the build directory (build/test)
std::filesystem::path source_dir();  // the repository
std::filesystem::path fixtures_dir();
std::filesystem::path cert_file();  // PEM certificate of the stand-in; key.pem next to it
std::filesystem::path key_file();
std::filesystem::path app_binary();        // the app: build/test/plenvak
std::filesystem::path test_host_binary();  // build/test/plenvak-test-host

}  // namespace e2e
