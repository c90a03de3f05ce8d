#pragma once
// The start-up sequence shared by the desktop and the headless program: data
// directories, database, the API server, then the day's backup in the
// background. A failing step is a fatal stop: the message with the local time
// on stderr, exit status 1.
#include <memory>
#include <string>

#include "api/server.h"
#include "config/config.h"
#include "store/backup.h"
#include "store/database.h"

namespace sd::startup {

struct Running {
    config::Config config;
    std::unique_ptr<store::Database> db;
    std::unique_ptr<api::Server> server;  // it holds the backup service too
};

// Load, Open, New + Start, then the daily copy on its own thread (a failure
// is only logged). On a big file the copy takes seconds; the window must not
// wait for it.
Running Start(const resources::Bundle* webApp);

// Shutdown order: the server (at most 3 s), the daily copy (finished within
// a short grace or stopped, its partial file removed), then the database.
void Stop(Running& running);

// "2026/01/31 08:05:09 " + message on stderr.
void logLine(const std::string& message);
[[noreturn]] void fatal(const std::string& message);

}  // namespace sd::startup
