#include "store/backup.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "config/config.h"
#include "store/flush.h"
#include "store/log_index.h"
#include "store/private_file.h"
#include "store/store.h"
#include "util/clock.h"
#include "util/crypto.h"
#include "util/os.h"

namespace fs = std::filesystem;

namespace sd::store {
namespace {

// Copies run one at a time: the daily one and those asked for, so that a
// copy's hash and index row are never taken while another is being written.
std::mutex copyMutex;

// Where a copy is written until it is complete: a hidden name that pruning
// and the listing never take for a copy, with the writer's pid so that two
// programs never share one. The writer holds a lock on it throughout.
std::string partialPath(const std::string& backupDir, const std::string& name) {
    return config::joinPath(backupDir, "." + name + "." + std::to_string(os::processId()) + ".partial");
}

// What SQLite may leave beside a file it was writing.
constexpr const char* kCompanions[] = {"-journal", "-wal", "-shm"};

void removeWithCompanions(const std::string& path) {
    os::removeFile(path);
    for (const char* suffix : kCompanions) os::removeFile(path + suffix);
}

// Removes the partial copies (and restores) whose writer is gone (a crash, a
// power cut), with whatever SQLite left beside them: a partial file nobody
// holds the lock of, and a companion whose partial file is gone.
void removeAbandonedPartials(const std::string& backupDir) {
    std::error_code ec;
    fs::directory_iterator it(os::fsPath(backupDir), ec);
    if (ec) return;
    for (const auto& entry : it) {
        const std::string name = os::pathText(entry.path().filename());
        if (!name.starts_with(".sproutdesk_")) continue;
        std::string partial = name;
        for (const char* suffix : kCompanions)
            if (partial.ends_with(suffix)) partial.resize(partial.size() - std::strlen(suffix));
        if (!partial.ends_with(".partial")) continue;
        const std::string path = config::joinPath(backupDir, partial);
        if (partial != name) {
            if (!os::exists(path)) os::removeFile(config::joinPath(backupDir, name));
            continue;  // else it goes with its partial file, or stays with it
        }
        if (!os::FileLock::take(path, false)) continue;  // its writer is at work
        removeWithCompanions(path);
    }
}

// Tells how far a copy being written has got, by its size, from a thread of
// its own: VACUUM INTO says nothing until it ends.
class GrowthWatch {
public:
    GrowthWatch(const std::string& path, std::int64_t expected, const util::StepReport& report) {
        if (!report) return;
        thread_ = std::thread([this, path, expected, report] {
            std::unique_lock lock(mu_);
            do {
                std::error_code ec;
                const auto size = fs::file_size(os::fsPath(path), ec);
                if (!ec) report(static_cast<std::int64_t>(size), expected);
            } while (!cv_.wait_for(lock, std::chrono::milliseconds(50), [this] { return stop_; }));
        });
    }
    ~GrowthWatch() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard lock(mu_);
            stop_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool stop_ = false;
    std::thread thread_;
};

// The bytes a compacted copy fills: the pages in use.
std::int64_t pagesInUse(Database& db) {
    return db.queryInt(
        "SELECT (page_count - freelist_count) * page_size FROM pragma_page_count(), pragma_freelist_count(), "
        "pragma_page_size()");
}

// A partial file, locked by this writer and removed with its companions when
// the holder goes.
class PartialFile {
public:
    explicit PartialFile(std::string path) : path_(std::move(path)) {
        createPrivateFile(path_);
        lock_ = os::FileLock::take(path_, true);
        if (!lock_) {
            removeWithCompanions(path_);
            throw DatabaseError("lock " + path_ + ": " + os::lastError());
        }
    }
    ~PartialFile() { removeWithCompanions(path_); }  // before the lock is released
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::unique_ptr<os::FileLock> lock_;
};

// The copy less the operation log's side structures (a third of a file with
// years of entries, and rebuilt from the entries on a restore): a whole copy
// first, emptied of them, then compacted into `into`.
void copyRecordsOnly(Database& db, const std::string& backupDir, const std::string& name, const std::string& into,
                     const std::atomic<bool>* cancel, const util::StepReport& report) {
    const PartialFile whole(partialPath(backupDir, name + ".whole"));
    {
        const GrowthWatch watch(whole.path(), report ? pagesInUse(db) : 0, report);
        db.copyInto(whole.path(), cancel);
    }
    const auto copy = Database::openURI(fileURI(whole.path()));
    // A scratch file: removed on any failure, so nothing needs a journal.
    copy->exec("PRAGMA journal_mode = OFF");
    copy->exec("PRAGMA synchronous = OFF");
    copy->transaction([](Executor& tx) { leaveOutLogIndexes(tx); });
    if (cancel && *cancel) throw DatabaseError("backup stopped");
    // VACUUM INTO syncs its file as the source connection is set to.
    copy->exec("PRAGMA synchronous = FULL");
    copy->copyInto(into, cancel);
    copy->close();
}

BackupFile writeCopy(Database& db, const std::string& backupDir, const std::string& path,
                     const std::atomic<bool>* cancel, const CopyReports& reports, bool whole = false) {
    if (os::exists(path)) throw DatabaseError("backup " + path + ": file exists");
    const std::string name = os::pathText(os::fsPath(path).filename());
    const PartialFile partialFile(partialPath(backupDir, name));
    const std::string& partial = partialFile.path();
    // The path is bound, not pasted into the statement: quotes and other
    // characters in a folder name reach the file system as they are.
    if (whole) {
        const GrowthWatch watch(partial, reports.write ? pagesInUse(db) : 0, reports.write);
        try {
            db.copyInto(partial, cancel);
        } catch (const DatabaseError& e) {
            // What a restore replaces is kept even when SQLite cannot read
            // all of it: its pages as they are.
            if (e.code != SQLITE_CORRUPT) throw;
            db.pageCopyInto(partial);
        }
    } else {
        copyRecordsOnly(db, backupDir, name, partial, cancel, reports.write);
    }
    // On the disk before it is named, and its name before it is listed: a
    // power cut then leaves no listed copy that is short or missing.
    flushFile(partial);
    std::error_code ec;
    const auto size = fs::file_size(os::fsPath(partial), ec);
    if (ec) throw DatabaseError("stat " + partial + ": " + ec.message());
    std::string digest;
    try {
        digest = util::fileSHA256(partial, cancel, reports.hash);
    } catch (const util::CryptoError& e) {
        throw DatabaseError(e.what());
    }
    // A hard link never replaces a file: a copy of that name made meanwhile
    // (by hand, by another program) stays and this one fails.
    if (std::string error; !os::hardLink(partial, path, error)) throw DatabaseError("backup " + path + ": " + error);
    try {
        flushFolder(backupDir);
    } catch (...) {
        os::removeFile(path);
        throw;
    }
    const std::string now = util::nowText();
    try {
        db.exec(
            "INSERT INTO backup_index (file_path, size, sha256, created_at, updated_at, is_deleted) "
            "VALUES (?, ?, ?, ?, ?, 0)",
            {path, static_cast<std::int64_t>(size), digest, now, now});
    } catch (...) {
        os::removeFile(path);  // a copy the index does not know is not kept
        throw;
    }
    pruneBackups(db, backupDir);
    return {path, static_cast<std::int64_t>(size)};
}

}  // namespace

std::string BackupDaily(Database& db, const std::string& backupDir, const std::atomic<bool>* cancel) {
    const std::string path =
        config::joinPath(backupDir, "sproutdesk_" + util::formatLocal(util::now(), "%Y%m%d") + ".db");
    std::lock_guard<std::mutex> lock(copyMutex);
    removeAbandonedPartials(backupDir);
    if (os::exists(path)) return path;
    writeCopy(db, backupDir, path, cancel, {});
    return path;
}

namespace {

std::string manualCopyPath(const std::string& backupDir) {
    return config::joinPath(backupDir, "sproutdesk_" + util::formatLocal(util::now(), "%Y%m%d_%H%M%S") + ".db");
}

// A manual copy while the caller holds copyMutex. A restore's copy of what
// it replaces waits for a free name and is taken even of a damaged file.
BackupFile createInTurn(Database& db, const std::string& backupDir, const std::atomic<bool>* cancel,
                        const CopyReports& reports, bool forRestore = false) {
    std::string path = manualCopyPath(backupDir);
    while (forRestore && os::exists(path) && !(cancel && cancel->load())) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        path = manualCopyPath(backupDir);
    }
    // The restore's copy of what it replaces is taken while requests wait:
    // the whole file, which is quickest.
    return writeCopy(db, backupDir, path, cancel, reports, forRestore);
}

void makeBackupDir(const std::string& backupDir) {
    std::error_code ec;
    fs::create_directories(os::fsPath(backupDir), ec);
    if (ec || !os::isDirectory(backupDir)) throw DatabaseError("mkdir " + backupDir + ": " + ec.message());
}

}  // namespace

BackupFile CreateBackup(Database& db, const std::string& backupDir, const std::atomic<bool>* cancel,
                        const CopyReports& reports) {
    makeBackupDir(backupDir);
    std::lock_guard<std::mutex> lock(copyMutex);
    return createInTurn(db, backupDir, cancel, reports);
}

BackupService::Turn::Turn(BackupService& service) : service_(service) { copyMutex.lock(); }

BackupService::Turn::~Turn() { copyMutex.unlock(); }

BackupFile BackupService::Turn::create(const CopyReports& reports) {
    makeBackupDir(service_.dir_);
    return createInTurn(service_.db_, service_.dir_, &service_.cancel_, reports);
}

BackupFile BackupService::Turn::createSafety(const CopyReports& reports) {
    makeBackupDir(service_.dir_);
    return createInTurn(service_.db_, service_.dir_, &service_.cancel_, reports, true);
}

void BackupService::startDaily(std::function<void(const std::string&)> onError) {
    std::lock_guard lock(mu_);
    if (daily_.joinable()) return;
    done_ = false;
    daily_ = std::thread([this, onError = std::move(onError)] {
        try {
            BackupDaily(db_, dir_, &cancel_);
        } catch (const std::exception& e) {
            if (!cancel_ && onError) onError(std::string("自动备份失败: ") + e.what());
        }
        checkPages(onError);
        std::lock_guard l(mu_);
        done_ = true;
        doneCv_.notify_all();
    });
}

void BackupService::checkPages(const std::function<void(const std::string&)>& onError) {
    os::lowerThreadPriority();  // the thread ends after it
    const int restores = restores_;
    bool sound = true;
    try {
        sound = db_.quickCheck(&cancel_);
    } catch (const DatabaseError& e) {
        if (e.code == SQLITE_CORRUPT || e.code == SQLITE_NOTADB) {
            sound = false;
        } else if (!cancel_ && onError) {
            onError(std::string("数据库检查失败: ") + e.what());
        }
    }
    if (!sound && restores == restores_) {
        damage_ = true;
        if (onError) onError("数据库文件检测到损坏");
    }
}

void BackupService::waitDaily() {
    std::unique_lock lock(mu_);
    if (daily_.joinable()) doneCv_.wait(lock, [this] { return done_; });
}

void BackupService::stop(std::chrono::milliseconds grace) {
    std::unique_lock lock(mu_);
    if (daily_.joinable()) doneCv_.wait_for(lock, grace, [this] { return done_; });
    cancel_ = true;
    std::thread t = std::move(daily_);
    lock.unlock();
    if (t.joinable()) t.join();
}

void pruneBackups(Database& db, const std::string& backupDir) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(os::fsPath(backupDir), ec);
    if (ec) return;
    for (const auto& entry : it) {
        std::error_code dec;
        if (entry.is_directory(dec)) continue;
        const std::string name = os::pathText(entry.path().filename());
        if (name.size() >= 11 && name.starts_with("sproutdesk_") && name.ends_with(".db")) names.push_back(name);
    }
    std::sort(names.begin(), names.end(), std::greater<>());
    for (std::size_t i = kBackupsKept; i < names.size(); ++i) {
        const std::string path = config::joinPath(backupDir, names[i]);
        std::error_code rec;
        fs::remove(os::fsPath(path), rec);
        try {
            db.exec("DELETE FROM backup_index WHERE file_path = ?", {path});
        } catch (const DatabaseError&) {}
    }
}

}  // namespace sd::store
