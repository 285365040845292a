// plenvak-stand-in: the tests' stand-in service on its own, for running the app by hand
// (`make run`). Serves until it gets SIGINT or SIGTERM.
//   plenvak-stand-in [--cert FILE --key FILE] [--port N]
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "harness/service.h"

int main(int argc, char** argv) {
    e2e::Service::Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (i + 1 < argc && arg == "--cert")
            options.cert = argv[++i];
        else if (i + 1 < argc && arg == "--key")
            options.key = argv[++i];
        else if (i + 1 < argc && arg == "--port")
            options.port = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr, "usage: plenvak-stand-in [--cert FILE --key FILE] [--port N]\n");
            return 2;
        }
    }

    // Taken by sigwait below, not by handlers: the server thread must not see them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    try {
        e2e::Service service(options);
        service.start();
        std::printf("plenvak-stand-in: the web client is %s\n",
                    e2e::https_url(e2e::web_host, "/", options.port).c_str());
        for (auto& address : service.addresses())
            std::printf("  listening on %s\n", address.c_str());
        std::printf("ready\n");
        std::fflush(stdout);
        int sig = 0;
        sigwait(&stop_signals, &sig);
        service.stop();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "plenvak-stand-in: %s\n", e.what());
        return 1;
    }
    return 0;
}
