#pragma once
// The start-up sequence shared by the desktop and the headless program: data
// directories, database, the API server, then the day's backup in the
// background. A failing step is a fatal stop: the message with the local time
// on stderr, exit status 1.
#include <memory>
#include <string>

#include "api/recovery_server.h"
#include "api/server.h"
#include "config/config.h"
#include "store/backup.h"
#include "store/database.h"
#include "store/log_index.h"

namespace sd::startup {

struct Recovery;

struct Running {
    config::Config config;
    std::unique_ptr<store::Database> db;
    std::unique_ptr<api::Server> server;  // it holds the backup service too
    std::unique_ptr<store::LogIndexer> logIndexer;
    // While the data file cannot be used (the desktop program only): the
    // recovery page's server, and the normal parts once it is mended.
    std::unique_ptr<Recovery> recovery;

    Running();
    Running(Running&&) noexcept;
    ~Running();
    std::string baseURL() const;
    // Whether token names a session of the API (none while the recovery
    // page is shown).
    bool sessionLive(const std::string& token);
};

// Load, Open, New + Start, then the daily copy and the filling of the log's
// indexes each on its own thread (a failure is only logged). On a big file
// both take seconds; the window must not wait for them.
// A data file that cannot be used: with offerRecovery the recovery page's
// server listens instead and the rest follows once the file is mended;
// without it (the headless program) what is wrong, the file's path and the
// copies that could replace it are written to stderr, and the exit status is 1.
Running Start(const resources::Bundle* webApp, bool offerRecovery = false);

// Shutdown order: the server (at most 3 s), the daily copy (finished within
// a short grace or stopped, its partial file removed), then the database
// (which cuts the log's indexing short; the next start goes on with it).
void Stop(Running& running);

// "2026/01/31 08:05:09 " + message on stderr.
void logLine(const std::string& message);
[[noreturn]] void fatal(const std::string& message);

}  // namespace sd::startup
