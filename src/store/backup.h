#pragma once
// Backup copies of the database file: one daily copy at the first start of a
// day, manual copies on request; each written by SQLite itself (VACUUM INTO)
// on a connection of its own under a temporary name, renamed once complete
// and hashed, indexed with its size and SHA-256, and only the 30 newest names
// kept. Copies run one at a time; a failed or stopped copy leaves nothing.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "store/database.h"
#include "util/progress.h"

namespace sd::store {

constexpr int kBackupsKept = 30;

// Takes today's daily copy unless a file of that name exists; returns its path.
// Setting *cancel stops a copy under way (DatabaseError, nothing left behind).
std::string BackupDaily(Database& db, const std::string& backupDir, const std::atomic<bool>* cancel = nullptr);

struct BackupFile {
    std::string path;
    std::int64_t size = 0;
};
// How far a copy has got: its writing (bytes written of those its pages
// fill) and then its hashing (bytes hashed of its size).
struct CopyReports {
    util::StepReport write, hash;
};
// Takes a manual copy named by the local date and time; refused when a file
// of that name exists.
BackupFile CreateBackup(Database& db, const std::string& backupDir, const std::atomic<bool>* cancel = nullptr,
                        const CopyReports& reports = {});

// Keeps the kBackupsKept highest file names; removes the others and their
// index rows. Reports nothing.
void pruneBackups(Database& db, const std::string& backupDir);

// The copies of one running program: the daily copy in the background once
// the API listens, manual copies on the caller's thread, one at a time, and a
// stop for shutdown that removes whatever a stopped copy had written.
class BackupService {
public:
    BackupService(Database& db, std::string backupDir) : db_(db), dir_(std::move(backupDir)) {}
    ~BackupService() { stop(std::chrono::milliseconds(0)); }
    BackupService(const BackupService&) = delete;
    BackupService& operator=(const BackupService&) = delete;

    // Starts today's daily copy on a thread of its own, and after it (taken
    // or not) SQLite's quick check of the whole file at low priority, for
    // damage in pages a start never reads. A failure, and damage found, is
    // passed to onError as a line for the log (not called when stop() cut
    // it short).
    void startDaily(std::function<void(const std::string& cause)> onError);
    // The quick check found damage; it stays found until a copy is restored.
    bool damageFound() const { return damage_; }
    void damageMended() {
        ++restores_;
        damage_ = false;
    }
    // Waits for the daily copy and its check to end (tests).
    void waitDaily();
    // A manual copy now, after any copy under way.
    BackupFile create(const CopyReports& reports = {}) { return CreateBackup(db_, dir_, &cancel_, reports); }

    // The turn of every copy, held by one operation for its whole length (a
    // restore): no copy starts until it is released.
    class Turn {
    public:
        explicit Turn(BackupService& service);
        ~Turn();
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        // A manual copy within the turn.
        BackupFile create(const CopyReports& reports = {});
        // The same, but where a copy of this second exists it waits for the
        // next second rather than fail, and a damaged file is copied page by
        // page as it is: a restore's copy of what it replaces.
        BackupFile createSafety(const CopyReports& reports = {});
        const std::atomic<bool>* cancel() const { return &service_.cancel_; }

    private:
        BackupService& service_;
    };
    Turn take() { return Turn(*this); }
    const std::string& dir() const { return dir_; }

    // Runs between the steps of a restore's copy into the live database
    // (tests make it fail part-way).
    std::function<void()> afterRestoreStep;
    // Waits up to grace for the daily copy, then stops every copy under way
    // and waits for it to end.
    void stop(std::chrono::milliseconds grace);

private:
    void checkPages(const std::function<void(const std::string&)>& onError);

    Database& db_;
    std::string dir_;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> damage_{false};
    std::atomic<int> restores_{0};  // a check of the content before a restore tells nothing after it
    std::mutex mu_;
    std::thread daily_;
    bool done_ = false;
    std::condition_variable doneCv_;
};

}  // namespace sd::store
