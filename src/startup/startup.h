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
#include "store/log_index.h"

namespace sd::startup {

struct Running {
    config::Config config;
    std::unique_ptr<store::Database> db;
    std::unique_ptr<api::Server> server;  // it holds the backup service too
    std::unique_ptr<store::LogIndexer> logIndexer;
};

// Load, Open, New + Start, then the daily copy and the filling of the log's
// indexes each on its own thread (a failure is only logged). On a big file
// both take seconds; the window must not wait for them.
Running Start(const resources::Bundle* webApp);

// Shutdown order: the server (at most 3 s), the daily copy (finished within
// a short grace or stopped, its partial file removed), then the database
// (which cuts the log's indexing short; the next start goes on with it).
void Stop(Running& running);

// "2026/01/31 08:05:09 " + message on stderr.
void logLine(const std::string& message);
[[noreturn]] void fatal(const std::string& message);

}  // namespace sd::startup
