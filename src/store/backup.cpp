#include "store/backup.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "config/config.h"
#include "util/clock.h"
#include "util/crypto.h"

namespace fs = std::filesystem;

namespace sd::store {
namespace {

// Copies run one at a time: the daily one and those asked for, so that a
// copy's hash and index row are never taken while another is being written.
std::mutex copyMutex;

BackupFile writeCopy(Database& db, const std::string& backupDir, const std::string& path) {
    // The path is bound, not pasted into the statement: quotes and other
    // characters in a folder name reach the file system as they are.
    db.vacuumInto(path);
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec) throw DatabaseError("stat " + path + ": " + ec.message());
    std::string digest;
    try {
        digest = util::fileSHA256(path);
    } catch (const util::CryptoError& e) {
        throw DatabaseError(e.what());
    }
    const std::string now = util::nowText();
    db.exec(
        "INSERT INTO backup_index (file_path, size, sha256, created_at, updated_at, is_deleted) "
        "VALUES (?, ?, ?, ?, ?, 0)",
        {path, static_cast<std::int64_t>(size), digest, now, now});
    pruneBackups(db, backupDir);
    return {path, static_cast<std::int64_t>(size)};
}

}  // namespace

std::string BackupDaily(Database& db, const std::string& backupDir) {
    const std::string path =
        config::joinPath(backupDir, "sproutdesk_" + util::formatLocal(util::now(), "%Y%m%d") + ".db");
    std::lock_guard<std::mutex> lock(copyMutex);
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) return path;
    writeCopy(db, backupDir, path);
    return path;
}

BackupFile CreateBackup(Database& db, const std::string& backupDir) {
    std::error_code ec;
    fs::create_directories(backupDir, ec);
    if (ec || !fs::is_directory(backupDir)) throw DatabaseError("mkdir " + backupDir + ": " + ec.message());
    std::lock_guard<std::mutex> lock(copyMutex);
    const std::string path =
        config::joinPath(backupDir, "sproutdesk_" + util::formatLocal(util::now(), "%Y%m%d_%H%M%S") + ".db");
    return writeCopy(db, backupDir, path);
}

void pruneBackups(Database& db, const std::string& backupDir) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(backupDir, ec);
    if (ec) return;
    for (const auto& entry : it) {
        std::error_code dec;
        if (entry.is_directory(dec)) continue;
        const std::string name = entry.path().filename().string();
        if (name.size() >= 11 && name.starts_with("sproutdesk_") && name.ends_with(".db")) names.push_back(name);
    }
    std::sort(names.begin(), names.end(), std::greater<>());
    for (std::size_t i = kBackupsKept; i < names.size(); ++i) {
        const std::string path = config::joinPath(backupDir, names[i]);
        std::error_code rec;
        fs::remove(path, rec);
        try {
            db.exec("DELETE FROM backup_index WHERE file_path = ?", {path});
        } catch (const DatabaseError&) {
        }
    }
}

}  // namespace sd::store
