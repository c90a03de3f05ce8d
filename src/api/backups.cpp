#include "api/backups.h"

#include <filesystem>
#include <optional>

#include "api/list_page.h"
#include "api/logs.h"
#include "api/middleware.h"
#include "config/config.h"
#include "store/backup.h"
#include "store/backup_restore.h"
#include "util/os.h"

namespace fs = std::filesystem;

namespace sd::api {
namespace {

// How long a restore waits for the requests under way before it gives up.
constexpr std::chrono::seconds kRestoreWait{15};

// The desktop's default opener; on a desktop it shows the folder in the file manager.
#ifdef _WIN32
constexpr const char* kFolderOpener = "explorer.exe";
#else
constexpr const char* kFolderOpener = "xdg-open";
#endif

std::string lastPathElement(const std::string& path) { return os::pathText(os::fsPath(path).filename()); }

void handleBackupList(Context& c) {
    const PageParams p = pageParams(c);
    static const PageQuery q{.countFrom = "backup_index",
                             .select = "SELECT id, file_path, size, sha256, created_at FROM backup_index",
                             .orderBy = "id DESC"};
    ListPage page;
    try {
        page = queryPage(c.db(), q, Conditions("is_deleted = 0"), p.page, p.pageSize, nullptr, [](const store::Row& r) {
            return json{{"id", r.integer("id")},
                        {"file_name", lastPathElement(r.text("file_path"))},
                        {"size", r.integer("size")},
                        {"sha256", r.text("sha256")},
                        {"created_at", r.text("created_at")}};
        });
    } catch (const store::DatabaseError& e) {
        return serverError(c, std::string("读取备份记录失败: ") + e.what());
    }
    paged(c, std::move(page), p);
}

// The steps of the long jobs, in order, each with its share of the whole
// (their times on a ten-year file, in seconds).
const std::vector<util::Progress::Step> kCopySteps{{"复制数据", 8}, {"复制数据", 2}};
enum RestoreStep { TakeAside, HashAside, CheckAside, Prepare, SaveCurrent, HashSaved, Replace, Checkpoint };
// Prepare fills the operation log's side structures, which copies leave out.
const std::vector<util::Progress::Step> kRestoreSteps{{"校验备份", 2},  {"校验备份", 1},     {"校验备份", 15},
                                                      {"校验备份", 26}, {"保存当前数据", 7}, {"保存当前数据", 2},
                                                      {"恢复数据", 6},  {"整理数据", 8}};

void handleBackupCreate(Context& c) {
    util::Progress::Job job(c.svc.progress, "backup", kCopySteps, c.token);
    store::BackupFile copy;
    try {
        copy = c.svc.backups.create({job.step(0), job.step(1)});
    } catch (const store::DatabaseError& e) {
        return serverError(c, std::string("备份失败: ") + e.what());
    }
    job.done();
    const std::string name = lastPathElement(copy.path);
    writeLog(c, "用户管理", "备份", name, "手动备份数据库");
    ok(c, json{{"file_name", name}, {"size", copy.size}, {"created_at", nowText()}});
}

// Brings back the content of one listed copy. The copy is taken aside,
// checked and brought up to date first; then, with every other request held
// off, the current content is saved as a copy of its own and the chosen one
// replaces it in one transaction. Each refusal or failure leaves the
// database as it was.
void handleBackupRestore(Context& c) {
    const auto row = c.db().queryOne("SELECT file_path, sha256 FROM backup_index WHERE id = ? AND is_deleted = 0",
                                     {paramInt(c, "id")});
    if (!row || !os::isRegularFile(row->text("file_path"))) return notFound(c, "备份文件不存在");
    const std::string source = row->text("file_path");
    const std::string name = lastPathElement(source);

    auto turn = c.svc.backups.take();  // no copy is written meanwhile
    // Its owner follows it even once the sessions have ended with it.
    util::Progress::Job job(c.svc.progress, "restore", kRestoreSteps, c.token);
    const auto enter = [&](RestoreStep s) {
        job.step(s)(0, 1);
        return job.step(s);
    };
    std::optional<store::StagedCopy> staged;
    try {
        staged.emplace(source, row->text("sha256"), c.svc.backups.dir(), turn.cancel(),
                       store::StagingReports{enter(TakeAside), job.step(HashAside), job.step(CheckAside)});
    } catch (const store::RestoreRefused& e) {
        if (e.why == store::RestoreRefused::Why::Missing) return notFound(c, "备份文件不存在");
        return badRequest(c, "备份文件校验失败，无法恢复");
    } catch (const store::DatabaseError& e) {
        return serverError(c, std::string("恢复失败: ") + e.what());
    }

    try {
        enter(Prepare);
        staged->content();  // brought up to date while the requests go on: it is a file of its own
    } catch (const store::DatabaseError& e) {
        return serverError(c, std::string("恢复失败: ") + e.what());
    }

    // Closed from before the safety copy to after the replacement: a write
    // answered before is in the safety copy, one answered after is in the
    // restored content, and none lands between the two.
    std::string safetyName;
    {
        RequestGate::Closed closed(c.svc.gate, kRestoreWait);
        if (!closed) return serverError(c, "恢复失败: 仍有请求未结束");
        try {
            safetyName = lastPathElement(turn.createSafety({enter(SaveCurrent), job.step(HashSaved)}).path);
        } catch (const store::DatabaseError& e) {
            return serverError(c, std::string("恢复前备份失败: ") + e.what());
        }
        writeLog(c, "用户管理", "备份", safetyName, "恢复前自动备份");
        try {
            staged->takeIndexFrom(c.db());
            // The restored log tells of the safety copy and of the restore itself.
            store::Database& restored = staged->content();
            writeLogAs(restored, c.user->ID, c.user->Username, "用户管理", "备份", safetyName, "恢复前自动备份");
            writeLogAs(restored, c.user->ID, c.user->Username, "用户管理", "恢复", name, "恢复数据库");
            staged->copyInto(c.db(), c.svc.backups.afterRestoreStep, enter(Replace));
        } catch (const store::DatabaseError& e) {
            return serverError(c, std::string("恢复失败: ") + e.what());
        }
        c.svc.sessions.Clear();  // the accounts may differ now
        c.svc.backups.damageMended();
    }
    // The whole content passed through the log file: its space back, with the requests going on.
    enter(Checkpoint);
    c.db().truncateLog();
    job.done();
    ok(c, json{{"file_name", name}, {"safety_file_name", safetyName}, {"relogin", true}});
}

// How far a copy or a restore has got. It passes the request gate, which a
// restore holds closed: the job's owner is known by the token that started
// it (the restore ends every session before it is over), anyone else must
// be the principal.
void handleBackupProgress(Context& c) {
    if (!c.svc.progress.ownedBy(tokenFrom(c.req)) && !(authRequired(c) && principalOnly(c))) return;
    const util::Progress::Snapshot now = c.svc.progress.snapshot();
    ok(c, json{{"running", now.running}, {"kind", now.kind}, {"stage", now.stage}, {"percent", now.percent}});
}

// Whether the background check found the database file damaged.
void handleIntegrity(Context& c) { ok(c, json{{"damaged", c.svc.backups.damageFound()}}); }

void handleBackupMeta(Context& c) { ok(c, json{{"backup_dir", c.svc.backupDir}}); }

void handleBackupOpenDir(Context& c) {
    const std::string& dir = c.svc.backupDir;
    try {
        config::makeDir(dir);
    } catch (const config::ConfigError& e) {
        return serverError(c, std::string("备份目录不可用: ") + e.what());
    }
    std::string why;
    // The folder is one argument of its own: no shell ever reads it.
    if (!os::startDetached(kFolderOpener, {dir}, why)) return serverError(c, "打开备份目录失败: " + why);
    ok(c, json{{"backup_dir", dir}});
}

}  // namespace

std::vector<Route> backupRoutes() {
    return {
        {"GET", "/api/backups", Access::Principal, handleBackupList},
        {"POST", "/api/backups", Access::Principal, handleBackupCreate, true},
        {"GET", "/api/backups/meta", Access::Principal, handleBackupMeta},
        {"GET", "/api/backups/progress", Access::Public, handleBackupProgress, true},  // its own checks
        {"POST", "/api/backups/open-dir", Access::Principal, handleBackupOpenDir},
        {"POST", "/api/backups/:id/restore", Access::Principal, handleBackupRestore, true},
        {"GET", "/api/integrity", Access::Principal, handleIntegrity},
    };
}

}  // namespace sd::api
