#pragma once
// A request's Context for the readers under test: an in-memory database and
// a session table stand behind it, though no reader touches them.
#include <cstdio>
#include <cstdlib>

#include "api/context.h"
#include "store/database.h"

namespace sd::fuzz {

inline api::Services& services() {
    static auto db = store::Database::openURI("file::memory:");
    static session::Manager sessions;
    static store::BackupService backups(*db, "");
    static api::RequestGate gate;
    static api::ExportTurns exports;
    static util::Progress progress;
    static api::Services svc{*db, sessions, "", backups, gate, exports, progress};
    return svc;
}

// Aborts with the condition's text: the fuzzer reports it as a crash.
#define FUZZ_CHECK(cond)                                                                   \
    do {                                                                                   \
        if (!(cond)) {                                                                     \
            std::fprintf(stderr, "check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
            std::abort();                                                                  \
        }                                                                                  \
    } while (0)

}  // namespace sd::fuzz
