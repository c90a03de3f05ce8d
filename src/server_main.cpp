// sproutdesk-server: the same start-up without a window. Prints the API base
// URL as its first line, serves the web application to a browser at that
// address, and shuts down on SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>

#include "resources/bundle.h"
#include "startup/startup.h"

int main() {
    // Blocked before any thread starts, so that only sigwait below sees them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    sd::startup::Running running = sd::startup::Start(&sd::resources::frontend());
    std::printf("%s\n", running.server->BaseURL().c_str());
    std::fflush(stdout);

    int received = 0;
    sigwait(&signals, &received);
    sd::startup::Stop(running);
    return 0;
}
