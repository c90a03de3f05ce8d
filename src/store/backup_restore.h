#pragma once
// A copy chosen for a restore. It is taken into a private file of its own
// first and checked there (its SHA-256 against the index, SQLite's integrity
// check), so that what is checked is what goes live, even if the listed file
// changes or is pruned meanwhile. Its content is then brought up to date as
// a start would and written over the live database in one transaction.
#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "store/database.h"
#include "util/os.h"
#include "util/progress.h"

namespace sd::store {

// Why a copy is not restored; nothing has changed.
struct RestoreRefused : std::runtime_error {
    enum class Why { Missing, Unsound };
    RestoreRefused(Why w, const std::string& what) : std::runtime_error(what), why(w) {}
    Why why;
};

// Copies a file's bytes into an existing file and flushes them to the disk.
// RestoreRefused (Missing) when from cannot be opened, else DatabaseError.
void copyFileBytes(const std::string& from, const std::string& to, const std::atomic<bool>* cancel = nullptr,
                   const util::StepReport& report = {});

// SQLite's integrity check passes on the file (opened read-only).
bool passesIntegrityCheck(const std::string& path);

// How far taking a copy aside has got: its bytes copied, then hashed, of
// the file's size, then SQLite's check (0 of 1 until it ends).
struct StagingReports {
    util::StepReport copy, hash, check;
};

class StagedCopy {
public:
    // Copies source into workDir under a hidden name and checks it. Throws
    // RestoreRefused (Missing: source cannot be read; Unsound: its digest is
    // not sha256, or it is no sound database) or DatabaseError.
    StagedCopy(const std::string& source, const std::string& sha256, const std::string& workDir,
               const std::atomic<bool>* cancel = nullptr, const StagingReports& reports = {});
    ~StagedCopy();  // removes the file
    StagedCopy(const StagedCopy&) = delete;
    StagedCopy& operator=(const StagedCopy&) = delete;

    // The content, opened for writing, with the schema script and the first
    // account applied as at a start, and the operation log's side structures
    // filled (a start fills them in the background; here nothing else runs
    // on the content, and it goes live complete).
    Database& content();
    // backup_index describes the files in the folder, which a restore does
    // not change: the content gets the live index in place of its own.
    void takeIndexFrom(Executor& live);
    // Writes the content over live (Database::replaceWith).
    void copyInto(Database& live, const std::function<void()>& afterStep = {}, const util::StepReport& report = {});

private:
    std::string path_;
    std::unique_ptr<os::FileLock> lock_;  // the mark of a restore under way, for a later start's clean-up
    const std::atomic<bool>* cancel_;
    std::unique_ptr<Database> content_;
};

}  // namespace sd::store
