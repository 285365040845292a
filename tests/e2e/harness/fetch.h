#pragma once
// A plain HTTP client for tests (libsoup), trusting the stand-in's certificate: to ask the
// stand-in directly, or anything else the app serves.
#include <chrono>
#include <map>
#include <string>

namespace e2e {

struct Fetched {
    int status = 0;     // 0 when no answer came
    std::string error;  // why no answer came
    std::string body;
    std::map<std::string, std::string> headers;  // names in lower case
};

struct FetchOptions {
    std::string method = "GET";
    std::string body;
    std::string content_type = "text/plain";
    bool follow_redirects = false;
    std::chrono::seconds timeout{10};
};

Fetched fetch(const std::string& url, const FetchOptions& options = {});

}  // namespace e2e
