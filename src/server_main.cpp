// sproutdesk-server: the same start-up without a window. Prints the API base
// URL as its first line, serves the web application to a browser at that
// address, and shuts down on SIGINT or SIGTERM (on Windows the console's
// Ctrl+C, Ctrl+Break and close events).
#include <cstdio>

#include "resources/bundle.h"
#include "startup/startup.h"
#include "util/os.h"

int main() {
    sd::os::blockStopRequests();

    sd::startup::Running running = sd::startup::Start(&sd::resources::frontend());
    std::printf("%s\n", running.server->BaseURL().c_str());
    std::fflush(stdout);

    sd::os::waitForStopRequest();
    sd::startup::Stop(running);
    sd::os::stopFinished();
    return 0;
}
