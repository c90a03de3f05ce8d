#pragma once
// The start-up sequence shared by the desktop and the headless program: data
// directories, database, the day's backup, the API server. A failing step is
// a fatal stop: the message with the local time on stderr, exit status 1.
#include <memory>
#include <string>

#include "api/server.h"
#include "config/config.h"
#include "store/database.h"

namespace sd::startup {

struct Running {
    config::Config config;
    std::unique_ptr<store::Database> db;
    std::unique_ptr<api::Server> server;
};

// Steps 1 to 4: Load, Open, BackupDaily (only logged on failure), New + Start.
Running Start(const resources::Bundle* webApp);

// Shutdown order: the server (at most 3 s), then the database.
void Stop(Running& running);

// "2026/01/31 08:05:09 " + message on stderr.
void logLine(const std::string& message);
[[noreturn]] void fatal(const std::string& message);

}  // namespace sd::startup
