#include "startup/startup.h"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <mutex>

#include "store/backup.h"
#include "store/file_check.h"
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

// The recovery page's server, and the parts of the normal start once the
// data file is mended: filled by the request that mended it, under mu.
struct Recovery {
    std::mutex mu;
    Running live;
    std::unique_ptr<api::RecoveryServer> server;
};

Running::Running() = default;
Running::Running(Running&&) noexcept = default;
Running::~Running() = default;

std::string Running::baseURL() const { return recovery ? recovery->server->BaseURL() : server->BaseURL(); }

bool Running::sessionLive(const std::string& token) {
    std::int64_t userID = 0;
    if (!recovery) return server->sessions().Get(token, userID);
    std::lock_guard lock(recovery->mu);
    return recovery->live.server && recovery->live.server->sessions().Get(token, userID);
}

namespace {

// The start from an opened data file on: the API (listening itself, or on
// the recovery server's port), then the day's copy and the log's indexes.
void goLive(Running& r, const resources::Bundle* webApp, std::unique_ptr<store::Database> db, int adoptedPort) {
    r.db = std::move(db);
    util::startStep("database open");
    try {
        store::makeBackupsPrivate(r.config.BackupDir);
    } catch (const std::exception& e) {
        logLine(std::string("备份文件权限设置失败: ") + e.what());
    }
    try {
        r.server = api::New(*r.db, r.config.BackupDir, webApp);
        if (adoptedPort > 0) {
            r.server->adopt(adoptedPort);
        } else {
            r.server->Start();
        }
    } catch (const std::exception& e) {
        fatal(std::string("启动本机服务失败: ") + e.what());
    }
    util::startStep("listening");
    r.db->openReadersInBackground();
    r.server->backups().startDaily([](const std::string& line) { logLine(line); });
    r.logIndexer = std::make_unique<store::LogIndexer>(*r.db);
    r.logIndexer->start([](const std::string& cause) { logLine("操作日志索引失败: " + cause); });
}

void logProblem(const store::FileCheck& check) {
    logLine("初始化数据库失败: " + store::describe(check.problem) + " (" + check.detail + ")");
}

// What the recovery page would show, for a program without a window.
void printFacts(const config::Config& config, const store::FileCheck& check) {
    std::cerr << "数据库文件: " << config.DBPath << "\n";
    if (!store::copyMends(check.problem)) {
        std::cerr << (check.problem == store::FileProblem::NoSpace ? "请清理磁盘空间后重新启动。"
                                                                   : "请检查数据目录的写入权限后重新启动。")
                  << std::endl;
        return;
    }
    const auto copies = store::soundCopies(config.DBPath, config.BackupDir);
    std::cerr << "备份目录: " << config.BackupDir << "\n";
    if (copies.empty()) {
        std::cerr << "备份目录中没有通过校验的备份。" << std::endl;
        return;
    }
    std::cerr << "通过校验的备份（从新到旧）:\n";
    for (const auto& c : copies)
        std::cerr << "  " << c.name << "  " << c.createdAt << "  " << c.size << " 字节"
                  << (c.sha256.empty() ? "  （未登记校验值）" : "") << "\n";
    std::cerr << "请在桌面程序中选择一个备份恢复。" << std::endl;
}

}  // namespace

Running Start(const resources::Bundle* webApp, bool offerRecovery) {
    Running r;
    try {
        r.config = config::Load();
    } catch (const std::exception& e) {
        fatal(std::string("初始化数据目录失败: ") + e.what());
    }
    store::OpenedFile opened = store::openDataFile(r.config.DBPath, r.config.BackupDir, store::schemaScript());
    if (opened.db) {
        goLive(r, webApp, std::move(opened.db), 0);
        return r;
    }
    logProblem(opened.check);
    if (!offerRecovery) {
        printFacts(r.config, opened.check);
        std::_Exit(1);
    }
    r.recovery = std::make_unique<Recovery>();
    Recovery* rec = r.recovery.get();
    rec->live.config = r.config;
    auto resume = [rec, webApp](int port, store::FileCheck& check) -> api::Server* {
        const config::Config& cfg = rec->live.config;
        store::OpenedFile again = store::openDataFile(cfg.DBPath, cfg.BackupDir, store::schemaScript());
        if (!again.db) {
            check = again.check;
            logProblem(check);
            return nullptr;
        }
        std::lock_guard lock(rec->mu);
        goLive(rec->live, webApp, std::move(again.db), port);
        logLine("数据库文件已可用，继续启动");
        return rec->live.server.get();
    };
    try {
        rec->server = std::make_unique<api::RecoveryServer>(opened.check, r.config.DBPath, r.config.BackupDir, webApp,
                                                            std::move(resume));
        rec->server->Start(api::kPreferredPort);
    } catch (const std::exception& e) {
        fatal(std::string("启动本机服务失败: ") + e.what());
    }
    return r;
}

namespace {

// The normal parts' shutdown, once nothing new reaches the server.
void stopParts(Running& r, bool drained) {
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

}  // namespace

void Stop(Running& r) {
    if (r.recovery) {
        const bool drained = r.recovery->server->Shutdown();
        {
            std::lock_guard lock(r.recovery->mu);
            stopParts(r.recovery->live, drained);
        }
        if (!drained) static_cast<void>(r.recovery.release());  // its server's requests still run
        return;
    }
    stopParts(r, !r.server || r.server->Shutdown());
}

}  // namespace sd::startup
