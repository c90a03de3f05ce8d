/*
 * Catches the log's search, tally and use tables up with entries already in sys_log, then creates
 * its module and username indexes. Each of the three table groups has a mark in sys_config:
 * entries with ids at or below it are still to be added, and 0 means complete. The builder lowers
 * the marks chunk by chunk, and a background thread runs it whenever the state query finds
 * something incomplete. Emptying a copy raises the marks to the highest id, so the same builder
 * refills it. Progress lives only in the file, so a run can end between chunks and the next one
 * carries on.
 */
#include "store/log_index.h"

#include <algorithm>

namespace sd::store {

LogIndexState logIndexState(Executor& db) {
    const auto row = db.queryOne(
        "SELECT (SELECT CAST(value AS INTEGER) FROM sys_config WHERE key = 'log_text_below') AS text_below, "
        "(SELECT CAST(value AS INTEGER) FROM sys_config WHERE key = 'log_tally_below') AS tally_below, "
        "(SELECT CAST(value AS INTEGER) FROM sys_config WHERE key = 'log_use_below') AS use_below, "
        "EXISTS (SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = 'idx_log_module') AS module_index, "
        "EXISTS (SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = 'idx_log_username') AS username_index");
    LogIndexState s;
    if (!row) return s;
    // A missing key comes back as NULL and counts as not ready; only a stored 0 means that no
    // entry is left below the mark.
    s.textReady = !row->isNull("text_below") && row->integer("text_below") == 0;
    s.tallyReady = !row->isNull("tally_below") && row->integer("tally_below") == 0;
    s.useReady = !row->isNull("use_below") && row->integer("use_below") == 0;
    s.moduleIndex = row->integer("module_index") != 0;
    s.usernameIndex = row->integer("username_index") != 0;
    return s;
}

namespace {

// The statements that add the entries with lo < id <= hi (?1, ?2) to one
// structure. The triggers keep every entry above the mark; these bring the
// mark down, so no entry is ever counted twice.
const char* const kTextChunk[] = {
    "INSERT INTO sys_log_text (rowid, target, detail) SELECT id, target, detail FROM sys_log "
    "WHERE id > ?1 AND id <= ?2",
};
// Only live entries count here. The order matters: texts go into sys_log_phrase first, because the
// two updates and the pair insert find their rows by text. The counts are grouped before each
// UPDATE ... FROM, since SQLite applies only one joined row per target row. A day split over two
// chunks is merged: a row with live 3 and ids 6001 to 9000 that gains 2 entries from 5990 to 6000
// becomes live 5, ids 5990 to 9000.
const char* const kTallyChunk[] = {
    "INSERT INTO sys_log_tally (username, module, live) SELECT username, module, COUNT(*) FROM sys_log "
    "WHERE id > ?1 AND id <= ?2 AND is_deleted = 0 GROUP BY username, module "
    "ON CONFLICT (username, module) DO UPDATE SET live = live + excluded.live",
    "INSERT INTO sys_log_day (module, day, live, min_id, max_id) SELECT module, substr(created_at, 1, 10), COUNT(*), "
    "MIN(id), MAX(id) FROM sys_log WHERE id > ?1 AND id <= ?2 AND is_deleted = 0 GROUP BY module, "
    "substr(created_at, 1, 10) ON CONFLICT (module, day) DO UPDATE SET live = live + excluded.live, "
    "min_id = min(min_id, excluded.min_id), max_id = max(max_id, excluded.max_id)",
    "INSERT OR IGNORE INTO sys_log_phrase (text) SELECT target FROM sys_log WHERE id > ?1 AND id <= ?2 AND "
    "is_deleted = 0 UNION SELECT detail FROM sys_log WHERE id > ?1 AND id <= ?2 AND is_deleted = 0",
    "UPDATE sys_log_phrase SET as_target = as_target + c.n FROM (SELECT target AS text, COUNT(*) AS n FROM sys_log "
    "WHERE id > ?1 AND id <= ?2 AND is_deleted = 0 GROUP BY target) AS c WHERE sys_log_phrase.text = c.text",
    "UPDATE sys_log_phrase SET as_detail = as_detail + c.n FROM (SELECT detail AS text, COUNT(*) AS n FROM sys_log "
    "WHERE id > ?1 AND id <= ?2 AND is_deleted = 0 GROUP BY detail) AS c WHERE sys_log_phrase.text = c.text",
    "INSERT INTO sys_log_pair (target_id, detail_id, log_id) SELECT t.id, d.id, l.id FROM sys_log l "
    "JOIN sys_log_phrase t ON t.text = l.target JOIN sys_log_phrase d ON d.text = l.detail "
    "WHERE l.id > ?1 AND l.id <= ?2 AND l.is_deleted = 0",
};

// After the tallies: the texts are in sys_log_phrase by then (the first
// statement only guards against a gap).
const char* const kUseChunk[] = {
    "INSERT OR IGNORE INTO sys_log_phrase (text) SELECT target FROM sys_log WHERE id > ?1 AND id <= ?2 AND "
    "is_deleted = 0 UNION SELECT detail FROM sys_log WHERE id > ?1 AND id <= ?2 AND is_deleted = 0",
    "INSERT INTO sys_log_use (phrase_id, username, module, as_target) SELECT p.id, l.username, l.module, COUNT(*) "
    "FROM sys_log l JOIN sys_log_phrase p ON p.text = l.target WHERE l.id > ?1 AND l.id <= ?2 AND l.is_deleted = 0 "
    "GROUP BY p.id, l.username, l.module "
    "ON CONFLICT (phrase_id, username, module) DO UPDATE SET as_target = as_target + excluded.as_target",
    "INSERT INTO sys_log_use (phrase_id, username, module, as_detail) SELECT p.id, l.username, l.module, COUNT(*) "
    "FROM sys_log l JOIN sys_log_phrase p ON p.text = l.detail WHERE l.id > ?1 AND l.id <= ?2 AND l.is_deleted = 0 "
    "GROUP BY p.id, l.username, l.module "
    "ON CONFLICT (phrase_id, username, module) DO UPDATE SET as_detail = as_detail + excluded.as_detail",
};

// The indexes that CREATE INDEX would build at once: seconds on years of
// entries, so they are made here, after the contents.
const char* const kIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_log_module ON sys_log(module)",
    "CREATE INDEX IF NOT EXISTS idx_log_username ON sys_log(username)",
};

// Lowers the mark stored under key to 0, one transaction per chunk. True means the mark was seen
// at 0; false means a stop or a spent chunk budget. chunk must be positive, or the mark would stay
// where it is and the loop would not end.
template <std::size_t N>
bool fillDown(Database& db, const char* key, const char* const (&statements)[N], const std::atomic<bool>* stop,
              std::int64_t chunk, int& chunksLeft) {
    for (;;) {
        if (stop && *stop) return false;
        // Tested before the mark is read, so a budget used up by the very last chunk still gives
        // false; the next call finds the 0.
        if (chunksLeft == 0) return false;
        bool done = false;
        db.transaction([&](Executor& tx) {
            // The mark is read, used and lowered in the same transaction as the inserts. Committed
            // apart, an interruption between them would make the next run add a chunk twice or
            // skip it.
            const std::int64_t hi = tx.queryInt("SELECT CAST(value AS INTEGER) FROM sys_config WHERE key = ?", {key});
            if (hi <= 0) {
                done = true;
                return;
            }
            // From a mark of 10000 with chunks of 4000, the ranges are 6000 to 10000, 2000 to 6000
            // and 0 to 2000, lower end excluded; a fourth pass sees 0 and finishes. Gaps in the
            // ids only make a chunk smaller.
            const std::int64_t lo = std::max<std::int64_t>(0, hi - chunk);
            for (const char* sql : statements) tx.exec(sql, {lo, hi});
            tx.exec("UPDATE sys_config SET value = ? WHERE key = ?", {lo, key});
        });
        if (done) return true;
        // A negative budget means unlimited and is left alone, so it can never reach the 0 that
        // stops the loop.
        if (chunksLeft > 0) --chunksLeft;
    }
}

}  // namespace

// One budget is shared by all steps, passed on by reference. The tallies come before the use
// table, which looks up phrase ids by text.
bool buildLogIndexes(Database& db, const std::atomic<bool>* stop, std::int64_t chunk, int maxChunks) {
    int chunksLeft = maxChunks > 0 ? maxChunks : -1;
    if (!fillDown(db, "log_text_below", kTextChunk, stop, chunk, chunksLeft)) return false;
    if (!fillDown(db, "log_tally_below", kTallyChunk, stop, chunk, chunksLeft)) return false;
    if (!fillDown(db, "log_use_below", kUseChunk, stop, chunk, chunksLeft)) return false;
    for (const char* sql : kIndexes) {
        // Creating an index costs one unit of the budget, like a chunk, even when it exists
        // already.
        if ((stop && *stop) || chunksLeft == 0) return false;
        db.exec(sql);
        if (chunksLeft > 0) --chunksLeft;
    }
    return true;
}

// Opens no transaction of its own, so the caller decides whether these steps take effect together.
// The 'delete-all' rows are FTS5 commands that empty an index, not data. With an empty sys_log the
// marks become 0, which reads as complete at once.
void leaveOutLogIndexes(Executor& db) {
    for (const char* sql : {
             "DROP INDEX IF EXISTS idx_log_module",
             "DROP INDEX IF EXISTS idx_log_username",
             "DELETE FROM sys_log_tally",
             "DELETE FROM sys_log_day",
             "DELETE FROM sys_log_pair",
             "DELETE FROM sys_log_use",
             "DELETE FROM sys_log_phrase",
             "INSERT INTO sys_log_phrase_text (sys_log_phrase_text) VALUES ('delete-all')",
             "INSERT INTO sys_log_text (sys_log_text) VALUES ('delete-all')",
             "UPDATE sys_config SET value = (SELECT COALESCE(MAX(id), 0) FROM sys_log) "
             "WHERE key IN ('log_text_below', 'log_tally_below', 'log_use_below')",
         })
        db.exec(sql);
}

void LogIndexer::start(std::function<void(const std::string&)> onError) {
    std::lock_guard lock(mu_);
    // A second start while a thread is held does nothing, and its onError is dropped; after stop()
    // a new start works, as the handle was moved out.
    if (thread_.joinable()) return;
    stop_ = false;
    thread_ = std::thread([this, onError = std::move(onError)] {
        // start() still holds mu_ here, so the loop begins only after thread_ has been assigned.
        std::unique_lock lock(mu_);
        while (!stop_) {
            // The work runs unlocked; otherwise requestStop() would have to wait for the whole
            // build before it could set the flag.
            lock.unlock();
            std::chrono::milliseconds wait = every_;
            try {
                // One read decides whether there is work, so a complete file costs no write
                // transactions on later rounds.
                const LogIndexState s = logIndexState(db_);
                if (!(s.textReady && s.tallyReady && s.useReady && s.moduleIndex && s.usernameIndex))
                    buildLogIndexes(db_, &stop_);
            } catch (const std::exception& e) {
                if (!stop_ && onError) onError(e.what());
                // After a failure the pause is at least 30 seconds: the default 5 seconds become
                // 30, while an interval of 60 stays 60.
                wait = std::max(every_, std::chrono::milliseconds(30000));
            }
            lock.lock();
            // The predicate is tested under mu_, where requestStop() also sets the flag, so a stop
            // made just before the wait is not missed.
            wake_.wait_for(lock, wait, [this] { return stop_.load(); });
        }
    });
}

void LogIndexer::requestStop() {
    {
        std::lock_guard lock(mu_);
        stop_ = true;
    }
    wake_.notify_all();
}

// Must not be called from onError: that runs on the worker thread, which would then join itself.
void LogIndexer::stop() {
    requestStop();
    std::thread t;
    {
        std::lock_guard lock(mu_);
        // The handle is taken under the lock but joined outside it, because the worker needs mu_
        // to leave its loop. A second caller finds an empty handle and returns without waiting.
        t = std::move(thread_);
    }
    if (t.joinable()) t.join();
}

}  // namespace sd::store
