#pragma once
// What a handler may touch beyond its request: the database, the session
// table, the backup folder, the one service that writes its copies, the gate
// that a restore closes, the turns of the exports, and how far the long work
// under way has got. One object per server, reached through the
// request's Context, so that no class needs to know every subject.
#include <string>

#include "api/export_turns.h"
#include "api/request_gate.h"
#include "session/manager.h"
#include "store/backup.h"
#include "store/database.h"
#include "util/progress.h"

namespace sd::api {

struct Services {
    store::Database& db;
    session::Manager& sessions;
    std::string backupDir;
    store::BackupService& backups;
    RequestGate& gate;
    ExportTurns& exports;
    util::Progress& progress;
};

}  // namespace sd::api
