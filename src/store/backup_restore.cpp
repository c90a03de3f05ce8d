/*
 * Stages a chosen copy in a private working file, proves it, and hands it to the live database.
 * The constructor copies the source, hashes the result and runs SQLite's integrity check, so an
 * object exists only for a file that passed. content() opens that file for writing on first use
 * and updates it, takeIndexFrom() goes through it, and copyInto() closes it again before the live
 * database reads the file by path. The destructor deletes the file with its journals.
 */
#include "store/backup_restore.h"

#include <vector>

#include "config/config.h"
#include "store/log_index.h"
#include "store/private_file.h"
#include "store/store.h"
#include "util/crypto.h"
#include "util/os.h"

namespace sd::store {

void copyFileBytes(const std::string& from, const std::string& to, const std::atomic<bool>* cancel,
                   const util::StepReport& report) {
    const auto in = os::File::open(from, os::File::Mode::Read);
    if (!in) throw RestoreRefused(RestoreRefused::Why::Missing, "open " + from + ": " + os::lastError());
    const auto out = os::File::open(to, os::File::Mode::Write);
    if (!out) throw DatabaseError("open " + to + ": " + os::lastError());
    const std::int64_t size = in->size();
    std::int64_t copied = 0;
    // Chunks of at most 1 MiB; cancel is looked at before each, so a stop waits for one chunk at
    // most. An empty source gives no report. size serves the reports alone: the loop ends when
    // read returns 0.
    std::vector<char> buf(1 << 20);
    for (;;) {
        if (cancel && cancel->load()) throw DatabaseError("restore stopped");
        const long long n = in->read(buf.data(), buf.size());
        if (n < 0) throw DatabaseError("read " + from + ": " + os::lastError());
        if (n == 0) break;
        if (!out->writeAll(buf.data(), static_cast<std::size_t>(n)))
            throw DatabaseError("write " + to + ": " + os::lastError());
        copied += n;
        if (report) report(copied, size);
    }
    if (!out->sync()) throw DatabaseError("fsync " + to + ": " + os::lastError());
}

bool passesIntegrityCheck(const std::string& path) {
    try {
        auto db = Database::openReadOnly(fileURI(path));
        const Rows rows = db->query("PRAGMA integrity_check");
        // A sound file yields exactly one row, "ok"; a damaged one yields its problems as rows, so
        // both the count and the text are tested.
        return rows.size() == 1 && rows.front().text(0) == "ok";
    } catch (const DatabaseError&) {
        return false;  // not a database at all
    }
}

namespace {

// Named as a partial copy is, and locked as one, so that the leftover of a
// program that died during a restore is removed like one.
std::string stagingPath(const std::string& workDir) {
    // Process 4711 gets ".sproutdesk_restore.4711.partial". Two StagedCopy objects of one process
    // must not share a workDir at the same time, since the second would remove the first one's
    // file.
    return config::joinPath(workDir, ".sproutdesk_restore." + std::to_string(os::processId()) + ".partial");
}

}  // namespace

StagedCopy::StagedCopy(const std::string& source, const std::string& sha256, const std::string& workDir,
                       const std::atomic<bool>* cancel, const StagingReports& reports)
    : path_(stagingPath(workDir)), cancel_(cancel) {
    os::removeFile(path_);  // a leftover of this process's own earlier restore
    createPrivateFile(path_);
    try {
        lock_ = os::FileLock::take(path_, true);
        if (!lock_) throw DatabaseError("lock " + path_ + ": " + os::lastError());
        copyFileBytes(source, path_, cancel, reports.copy);
        std::string digest;
        try {
            digest = util::fileSHA256(path_, cancel, reports.hash);
        } catch (const util::CryptoError& e) {
            throw DatabaseError(e.what());
        }
        if (digest != sha256) throw RestoreRefused(RestoreRefused::Why::Unsound, "digest differs: " + source);
        if (reports.check) reports.check(0, 1);
        if (!passesIntegrityCheck(path_))
            throw RestoreRefused(RestoreRefused::Why::Unsound, "integrity check failed: " + source);
        if (reports.check) reports.check(1, 1);
    } catch (...) {
        // The destructor does not run when a constructor throws, so the file is removed here.
        os::removeFile(path_);
        throw;
    }
}

StagedCopy::~StagedCopy() {
    // The connection closes before its files go. lock_ is a member and is released only after this
    // body, so the file stays marked until it is removed.
    if (content_) content_->close();
    content_.reset();
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) os::removeFile(path_ + suffix);
}

Database& StagedCopy::content() {
    if (!content_) {
        content_ = Database::openURI(fileURI(path_));
        content_->exec("PRAGMA busy_timeout = 5000");
        content_->exec("PRAGMA foreign_keys = 1");
        // The schema comes first, since the log indexes are built on the updated content.
        bringUpToDate(*content_, schemaScript());
        // Large chunks: each is a commit of a file in rollback mode.
        if (!buildLogIndexes(*content_, cancel_, 50 * kLogIndexChunk)) throw DatabaseError("restore stopped");
    }
    return *content_;
}

void StagedCopy::takeIndexFrom(Executor& live) {
    // The live rows are read in full before the staged transaction begins. The column order here
    // must match the INSERT, because r.cols is bound by position to its seven placeholders; ids
    // are kept.
    const Rows rows = live.query(
        "SELECT id, file_path, size, sha256, created_at, updated_at, is_deleted FROM backup_index ORDER BY id");
    content().transaction([&](Executor& tx) {
        tx.exec("DELETE FROM backup_index");
        for (const Row& r : rows)
            tx.exec(
                "INSERT INTO backup_index (id, file_path, size, sha256, created_at, updated_at, is_deleted) "
                "VALUES (?, ?, ?, ?, ?, ?, ?)",
                r.cols);
    });
}

void StagedCopy::copyInto(Database& live, const std::function<void()>& afterStep, const util::StepReport& report) {
    if (content_) content_->close();  // every write to it is committed: nothing is left in its journal
    content_.reset();
    live.replaceWith(fileURI(path_), afterStep, report);
}

}  // namespace sd::store
