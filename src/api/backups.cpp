#include "api/backups.h"

#include <filesystem>

#include "api/list_page.h"
#include "api/logs.h"
#include "config/config.h"
#include "store/backup.h"
#include "util/spawn.h"

namespace fs = std::filesystem;

namespace sd::api {
namespace {

// The desktop's default opener; on a desktop it shows the folder in the file manager.
constexpr const char* kFolderOpener = "xdg-open";

std::string lastPathElement(const std::string& path) { return fs::path(path).filename().string(); }

void handleBackupList(Context& c) {
    const PageParams p = pageParams(c);
    static const PageQuery q{"backup_index", "SELECT id, file_path, size, sha256, created_at FROM backup_index", {},
                             "id DESC"};
    ListPage page;
    try {
        page = queryPage(c.db(), q, Conditions("is_deleted = 0"), p.page, p.pageSize, [](const store::Row& r) {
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

void handleBackupCreate(Context& c) {
    store::BackupFile copy;
    try {
        copy = c.svc.backups.create();
    } catch (const store::DatabaseError& e) {
        return serverError(c, std::string("备份失败: ") + e.what());
    }
    const std::string name = lastPathElement(copy.path);
    writeLog(c, "用户管理", "备份", name, "手动备份数据库");
    ok(c, json{{"file_name", name}, {"size", copy.size}, {"created_at", nowText()}});
}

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
    if (!util::startDetached(kFolderOpener, {dir}, why)) return serverError(c, "打开备份目录失败: " + why);
    ok(c, json{{"backup_dir", dir}});
}

}  // namespace

std::vector<Route> backupRoutes() {
    return {
        {"GET", "/api/backups", Access::Principal, handleBackupList},
        {"POST", "/api/backups", Access::Principal, handleBackupCreate},
        {"GET", "/api/backups/meta", Access::Principal, handleBackupMeta},
        {"POST", "/api/backups/open-dir", Access::Principal, handleBackupOpenDir},
    };
}

}  // namespace sd::api
