#include "startup/startup.h"

#include <chrono>
#include <cstdlib>
#include <iostream>

#include "store/backup.h"
#include "store/private_file.h"
#include "store/store.h"
#include "util/clock.h"
#include "util/start_trace.h"

namespace sd::startup {

// How long a closing program lets a daily copy under way finish before it
// stops it: a small file's copy is done by then, a big one is taken at the
// next start.
constexpr std::chrono::milliseconds kBackupGrace{1500};

void logLine(const std::string& message) {
    std::cerr << util::formatLocal(util::now(), "%Y/%m/%d %H:%M:%S") << " " << message << std::endl;
}

void fatal(const std::string& message) {
    logLine(message);
    std::_Exit(1);  // the registered shutdown steps are not run
}

Running Start(const resources::Bundle* webApp) {
    Running r;
    try {
        r.config = config::Load();
    } catch (const std::exception& e) {
        fatal(std::string("初始化数据目录失败: ") + e.what());
    }
    try {
        r.db = store::Open(r.config.DBPath, store::schemaScript());
    } catch (const std::exception& e) {
        fatal(std::string("初始化数据库失败: ") + e.what());
    }
    util::startStep("database open");
    try {
        store::makeBackupsPrivate(r.config.BackupDir);
    } catch (const std::exception& e) {
        logLine(std::string("备份文件权限设置失败: ") + e.what());
    }
    try {
        r.server = api::New(*r.db, r.config.BackupDir, webApp);
        r.server->Start();
    } catch (const std::exception& e) {
        fatal(std::string("启动本机服务失败: ") + e.what());
    }
    util::startStep("listening");
    r.db->openReadersInBackground();
    r.server->backups().startDaily([](const std::string& cause) { logLine("自动备份失败: " + cause); });
    r.logIndexer = std::make_unique<store::LogIndexer>(*r.db);
    r.logIndexer->start([](const std::string& cause) { logLine("操作日志索引失败: " + cause); });
    return r;
}

void Stop(Running& r) {
    const bool drained = !r.server || r.server->Shutdown();
    if (r.logIndexer) r.logIndexer->requestStop();
    if (r.server) r.server->backups().stop(kBackupGrace);
    if (r.db) r.db->close();
    if (r.logIndexer) r.logIndexer->stop();
    if (!drained) {
        // A request still running uses both objects; the process ends soon
        // after, so they are left to it rather than destroyed under it.
        static_cast<void>(r.server.release());
        static_cast<void>(r.db.release());
    }
}

}  // namespace sd::startup
