/*
 * Runs all SQL over one writer connection and a pool of read-only ones. A read takes a pooled
 * reader through acquireReader() and a Lease, and falls back to the writer; exec() and
 * transaction() use the writer. Each Conn has a mutex for its statements and a cache of prepared
 * ones, while poolMu_ guards the pool lists, closed_ and extra_. poolMu_ may be held while
 * writer_.mu is taken, so code holding the writer must not ask for poolMu_. Copies and checks run
 * on connections of their own, listed in extra_ so that close() can interrupt them.
 */
#include "store/database.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <thread>

#include "store/private_file.h"
#include "store/store.h"
#include "util/os.h"

namespace sd::store {

// Never throws: a real is cut toward zero (-2.9 gives -2), text gives its leading number ("12abc"
// gives 12), and null, other text or a number out of range gives 0.
std::int64_t Value::asInt() const {
    if (auto p = std::get_if<std::int64_t>(&v_)) return *p;
    if (auto p = std::get_if<double>(&v_)) return static_cast<std::int64_t>(*p);
    if (auto p = std::get_if<std::string>(&v_)) {
        try {
            return std::stoll(*p);
        } catch (...) {
            return 0;
        }
    }
    return 0;
}

double Value::asReal() const {
    if (auto p = std::get_if<double>(&v_)) return *p;
    if (auto p = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*p);
    if (auto p = std::get_if<std::string>(&v_)) {
        try {
            return std::stod(*p);
        } catch (...) {
            return 0;
        }
    }
    return 0;
}

// A real is written with six decimals, so 0.5 becomes "0.500000"; null becomes an empty string.
std::string Value::asText() const {
    if (auto p = std::get_if<std::string>(&v_)) return *p;
    if (auto p = std::get_if<std::int64_t>(&v_)) return std::to_string(*p);
    if (auto p = std::get_if<double>(&v_)) return std::to_string(*p);
    return "";
}

// Compares names exactly, case included, and returns the first match where two columns share a
// name. A row without names throws like an unknown column.
const Value& Row::at(std::string_view name) const {
    if (names) {
        for (std::size_t i = 0; i < names->size() && i < cols.size(); ++i)
            if ((*names)[i] == name) return cols[i];
    }
    throw DatabaseError("no column named " + std::string(name));
}

// This fallback holds the whole result before the first call of fn; Tx and Database override it to
// hand over rows while stepping.
void Executor::each(std::string_view sql, const Params& params, const RowFn& fn) {
    for (const Row& row : query(sql, params)) fn(row);
}

std::optional<Row> Executor::queryOne(std::string_view sql, const Params& params) {
    // All rows are fetched before the first is kept, so a LIMIT in the statement saves work.
    Rows rows = query(sql, params);
    if (rows.empty()) return std::nullopt;
    return std::move(rows.front());
}

std::int64_t Executor::queryInt(std::string_view sql, const Params& params, std::int64_t fallback) {
    auto row = queryOne(sql, params);
    // The fallback stands for a missing row. An aggregate such as COUNT gives a row even over an
    // empty table, so it does not apply there.
    if (!row || row->cols.empty()) return fallback;
    return row->integer(0);
}

// Runs statements while the transaction already holds the writer.
class Database::Tx : public Executor {
public:
    // Takes no lock of its own. Its queries run on the writer too, and so see the transaction's
    // uncommitted changes, which a pooled reader would not.
    explicit Tx(Conn& c) : c_(c) {}
    Rows query(std::string_view sql, const Params& params) override { return run(c_, sql, params, nullptr); }
    void each(std::string_view sql, const Params& params, const RowFn& fn) override {
        run(c_, sql, params, nullptr, &fn);
    }
    ExecResult exec(std::string_view sql, const Params& params) override {
        ExecResult r;
        run(c_, sql, params, &r);
        return r;
    }

private:
    Conn& c_;
};

// A reader taken from the pool for one statement.
class Database::Lease {
public:
    Lease(Database& db, Conn* c) : db_(db), c_(c) {}
    ~Lease() { db_.releaseReader(c_); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Conn& conn() { return *c_; }

private:
    Database& db_;
    Conn* c_;
};

namespace {

// SQLITE_OPEN_FULLMUTEX puts the handle in serialized mode; SQLITE_OPEN_URI makes SQLite parse the
// "file:" names that fileURI() builds.
constexpr int kOpenFlags = SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX;

sqlite3* openConnection(const std::string& uri, int flags) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(uri.c_str(), &db, flags | kOpenFlags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still returns a handle, which carries the message and has to be
        // closed; closing null does nothing.
        std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        throw DatabaseError("open " + uri + ": " + msg, rc & 0xff);
    }
    sqlite3_extended_result_codes(db, 1);
    return db;
}

// SELECT, WITH and VALUES statements may go to a reader; a pragma never does,
// even a reading one: it may set up the connection it runs on.
bool mayRead(std::string_view sql) {
    // Leading blanks and parentheses are skipped and case is ignored. This is only a first guess
    // from the text: WITH can also introduce an INSERT, so read() asks SQLite once the statement
    // is prepared.
    std::size_t i = 0;
    while (i < sql.size() && (sql[i] == ' ' || sql[i] == '\t' || sql[i] == '\n' || sql[i] == '\r' || sql[i] == '('))
        ++i;
    auto startsWith = [&](std::string_view word) {
        return sql.size() - i >= word.size() &&
               sqlite3_strnicmp(sql.data() + i, word.data(), static_cast<int>(word.size())) == 0;
    };
    return startsWith("SELECT") || startsWith("WITH") || startsWith("VALUES");
}

}  // namespace

Database::Conn::~Conn() { closeNow(); }

void Database::Conn::dropCache() {
    for (auto& [sql, st] : cache) sqlite3_finalize(st);
    cache.clear();
}

void Database::Conn::closeNow() {
    // Statements go first: sqlite3_close refuses with SQLITE_BUSY while any is unfinalized, and
    // the handle would stay open.
    dropCache();
    if (db) sqlite3_close(db);
    // Lets a second call, from the destructor after close(), do nothing.
    db = nullptr;
}

Database::Database(sqlite3* db, std::string uri) : uri_(std::move(uri)) { writer_.db = db; }

std::unique_ptr<Database> Database::openURI(const std::string& uri) {
    sqlite3* db = openConnection(uri, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    return std::unique_ptr<Database>(new Database(db, uri));
}

std::unique_ptr<Database> Database::openReadOnly(const std::string& uri) {
    sqlite3* db = openConnection(uri, SQLITE_OPEN_READONLY);
    return std::unique_ptr<Database>(new Database(db, uri));
}

Database::~Database() { close(); }

void Database::fail(Conn& c, const std::string& what, int rc) {
    std::string msg = c.db ? sqlite3_errmsg(c.db) : sqlite3_errstr(rc);
    // Extended codes are on, so the low byte is taken to give the primary code: 517
    // (SQLITE_BUSY_SNAPSHOT) becomes 5 (SQLITE_BUSY).
    throw DatabaseError(what + ": " + msg, rc & 0xff);
}

// The caller holds c's mutex. The key is the exact text, so values belong in parameters: each
// distinct text stays cached until dropCache(). One statement per call, as nothing after the first
// is compiled.
sqlite3_stmt* Database::prepare(Conn& c, std::string_view sql) {
    if (!c.db || c.closing) throw DatabaseError("database is closed");
    auto it = c.cache.find(std::string(sql));
    if (it != c.cache.end()) return it->second;
    sqlite3_stmt* st = nullptr;
    const int rc = sqlite3_prepare_v2(c.db, sql.data(), static_cast<int>(sql.size()), &st, nullptr);
    if (rc != SQLITE_OK) fail(c, "prepare", rc);
    // Text holding only blanks or comments prepares without error but yields no statement.
    if (!st) throw DatabaseError("prepare: empty statement");
    c.cache.emplace(std::string(sql), st);
    return st;
}

// The caller holds c's mutex. With fn, each row goes to it and the returned Rows stay empty;
// without, they collect all rows.
Rows Database::run(Conn& c, std::string_view sql, const Params& params, ExecResult* result, const RowFn* fn) {
    sqlite3_stmt* st = prepare(c, sql);
    // Reset on every way out, so no statement is ever left in progress.
    struct Reset {
        sqlite3_stmt* st;
        ~Reset() {
            sqlite3_reset(st);
            sqlite3_clear_bindings(st);
        }
    } reset{st};

    // SQLite would silently read a missing parameter as NULL, so the count must match exactly.
    if (static_cast<int>(params.size()) != sqlite3_bind_parameter_count(st))
        throw DatabaseError("bind: wrong number of parameters");
    for (std::size_t i = 0; i < params.size(); ++i) {
        const int idx = static_cast<int>(i) + 1;
        int rc = SQLITE_OK;
        // SQLite numbers parameters from 1. SQLITE_TRANSIENT makes it take its own copy of a text,
        // so the binding does not depend on params.
        const auto& v = params[i].raw();
        if (auto p = std::get_if<std::int64_t>(&v)) rc = sqlite3_bind_int64(st, idx, *p);
        else if (auto p = std::get_if<double>(&v)) rc = sqlite3_bind_double(st, idx, *p);
        else if (auto p = std::get_if<std::string>(&v))
            rc = sqlite3_bind_text64(st, idx, p->data(), p->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        else rc = sqlite3_bind_null(st, idx);
        if (rc != SQLITE_OK) fail(c, "bind", rc);
    }

    Rows rows;
    const int ncol = sqlite3_column_count(st);
    ColumnNames names;
    if (ncol > 0) {
        // One list of names is shared by all rows of the result through its pointer.
        auto list = std::make_shared<std::vector<std::string>>();
        list->reserve(ncol);
        for (int col = 0; col < ncol; ++col) {
            const char* n = sqlite3_column_name(st, col);
            list->emplace_back(n ? n : "");
        }
        names = std::move(list);
    }
    Row row;  // one row at a time when handed to fn: its storage is reused
    row.names = names;
    for (;;) {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) fail(c, "step", rc);
        row.cols.clear();
        row.cols.reserve(ncol);
        for (int col = 0; col < ncol; ++col) {
            switch (sqlite3_column_type(st, col)) {
                case SQLITE_INTEGER:
                    row.cols.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(st, col)));
                    break;
                case SQLITE_FLOAT: row.cols.emplace_back(sqlite3_column_double(st, col)); break;
                case SQLITE_NULL: row.cols.emplace_back(); break;
                default: {
                    // Text and blobs both become strings. The length is asked for after the text
                    // call, which may convert the value, and it keeps embedded zero bytes.
                    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
                    const int n = sqlite3_column_bytes(st, col);
                    row.cols.emplace_back(std::string(p ? p : "", static_cast<std::size_t>(n)));
                }
            }
        }
        // fn runs while the statement is in progress, and its row is valid only during the call.
        // Inside a Tx it must not run the same SQL text again: that would use this very cached
        // statement and restart it.
        if (fn) {
            (*fn)(row);
        } else {
            rows.push_back(std::move(row));
            // The move took the names pointer along, so the next row gets it again.
            row = Row{{}, names};
        }
    }
    if (result) {
        // Read under the same lock as the statement, before another can change them. Both are left
        // as they were by statements such as CREATE or BEGIN, so they mean something only after a
        // change of rows.
        result->changes = sqlite3_changes64(c.db);
        result->lastInsertId = sqlite3_last_insert_rowid(c.db);
    }
    return rows;
}

sqlite3* Database::openExtra(int flags) {
    sqlite3* db = openConnection(uri_, flags);
    sqlite3_busy_timeout(db, 5000);
    return db;
}

// Readers only make sense on a file in WAL mode: a memory database would be
// another, empty one, and in rollback mode readers and the writer lock each
// other out. A memory database is told once; a file is asked until it is in
// WAL mode (Open sets it before the first read).
bool Database::readersUsable() {
    if (readerMode_ < 0) {
        // Waits for a running transaction, and must not be called by a thread that already holds
        // the writer. Once the mode is settled at 0 or 1, the lock is no longer taken.
        std::lock_guard w(writer_.mu);
        if (!writer_.db) throw DatabaseError("database is closed");
        const char* file = sqlite3_db_filename(writer_.db, "main");
        if (!file || !*file) {
            readerMode_ = 0;
        } else {
            const Rows r = run(writer_, "PRAGMA journal_mode", {}, nullptr);
            if (!r.empty() && r.front().text(0) == "wal") readerMode_ = 1;
        }
    }
    return readerMode_ == 1;
}

// Returns null when reads belong on the writer. Otherwise it takes the most recently returned
// reader, opens a new one below kMaxReaders, or waits; after each wake it looks again, since
// another thread may have been faster or close() may have run.
Database::Conn* Database::acquireReader() {
    std::unique_lock lock(poolMu_);
    for (;;) {
        if (closed_) throw DatabaseError("database is closed");
        if (!readersUsable()) return nullptr;
        if (!idle_.empty()) {
            Conn* c = idle_.back();
            idle_.pop_back();
            return c;
        }
        if (readers_.size() < kMaxReaders) {
            auto c = std::make_unique<Conn>();
            c->db = openExtra(SQLITE_OPEN_READONLY);
            readers_.push_back(std::move(c));
            return readers_.back().get();
        }
        poolCv_.wait(lock);
    }
}

void Database::releaseReader(Conn* c) {
    {
        std::lock_guard lock(poolMu_);
        // readers_ owns every pooled connection until the Database is destroyed; idle_ only lists
        // those free to take.
        idle_.push_back(c);
    }
    poolCv_.notify_one();
}

void Database::openReadersInBackground() {
    std::lock_guard lock(poolMu_);
    // A joinable opener_ means the thread was already started, so a second call does nothing.
    if (closed_ || opener_.joinable()) return;
    opener_ = std::thread([this] {
        try {
            openReaders();
        } catch (const DatabaseError&) {
            // A reader that cannot be opened now is opened by the request that needs it.
        }
    });
}

void Database::openReaders() {
    for (;;) {
        {
            std::lock_guard lock(poolMu_);
            if (closed_ || !readersUsable() || readers_.size() >= kMaxReaders) return;
        }
        // Opening and the schema read happen without poolMu_, so requests can use the pool
        // meanwhile. If the pool filled up in between, the return below closes this surplus
        // connection.
        auto c = std::make_unique<Conn>();
        c->db = openExtra(SQLITE_OPEN_READONLY);
        // Noted before the first statement: a restore that comes after this leaves a mismatch, and
        // read() then drops the cache.
        c->cacheGeneration = generation_;
        {
            std::lock_guard connLock(c->mu);
            run(*c, "SELECT 1 FROM sqlite_master LIMIT 1", {}, nullptr);  // reads the schema
        }
        {
            std::lock_guard lock(poolMu_);
            // A request may have opened one meanwhile; close() may have run.
            if (closed_ || readers_.size() >= kMaxReaders) return;
            idle_.push_back(c.get());
            readers_.push_back(std::move(c));
        }
        poolCv_.notify_one();
    }
}

std::size_t Database::readerCount() {
    std::lock_guard lock(poolMu_);
    return readers_.size();
}

Rows Database::read(std::string_view sql, const Params& params, const RowFn* fn) {
    if (mayRead(sql)) {
        if (Conn* c = acquireReader()) {
            // Declared before the lock, so the reader's mutex is released before the reader goes
            // back to the pool.
            Lease lease(*this, c);
            std::lock_guard lock(c->mu);
            // replaceWith() has run since this reader's last statement; what it prepared belongs
            // to the old content.
            if (c->cacheGeneration != generation_) {
                c->dropCache();
                c->cacheGeneration = generation_;
            }
            sqlite3_stmt* st = prepare(*c, sql);
            if (sqlite3_stmt_readonly(st)) return run(*c, sql, params, nullptr, fn);
            // Not a read (an UPDATE ... RETURNING, say): it runs on the writer.
            c->cache.erase(std::string(sql));
            // It is out of the cache by now, so no later lookup finds the finalized pointer. The
            // lease ends with this block, before the writer is waited for.
            sqlite3_finalize(st);
        }
    }
    std::lock_guard lock(writer_.mu);
    return run(writer_, sql, params, nullptr, fn);
}

Rows Database::query(std::string_view sql, const Params& params) { return read(sql, params, nullptr); }

void Database::each(std::string_view sql, const Params& params, const RowFn& fn) { read(sql, params, &fn); }

ExecResult Database::exec(std::string_view sql, const Params& params) {
    std::lock_guard lock(writer_.mu);
    ExecResult r;
    run(writer_, sql, params, &r);
    return r;
}

// fn must use the Executor it is given: calling exec() on this Database would wait for the mutex
// held here.
void Database::transaction(const std::function<void(Executor&)>& fn) {
    std::lock_guard lock(writer_.mu);
    // IMMEDIATE takes the write lock at once, so a busy database shows here and not halfway
    // through fn.
    run(writer_, "BEGIN IMMEDIATE", {}, nullptr);
    try {
        Tx tx(writer_);
        fn(tx);
        run(writer_, "COMMIT", {}, nullptr);
    } catch (...) {
        // SQLite ends a transaction by itself after some errors, such as a full disk, and ROLLBACK
        // would then fail. sqlite3_exec is used because prepare() refuses every statement once
        // close() has set closing, and the rollback must still run.
        if (writer_.db && !sqlite3_get_autocommit(writer_.db))
            sqlite3_exec(writer_.db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

void Database::vacuumInto(const std::string& path, const std::atomic<bool>* cancel) {
    // The copy is owner-only from its first byte: SQLite writes into the
    // empty file and keeps its mode.
    createPrivateFile(path);
    try {
        copyInto(path, cancel);
    } catch (...) {
        os::removeFile(path);  // ours, made above: no empty or partial copy stays
        throw;
    }
}

void Database::copyInto(const std::string& path, const std::atomic<bool>* cancel) {
    runAside("VACUUM INTO ?", {path}, cancel);
}

bool Database::quickCheck(const std::atomic<bool>* cancel) {
    const Rows rows = runAside("PRAGMA quick_check", {}, cancel);
    // More rows, or another text, mean damage. A check that is stopped throws instead of returning
    // false.
    return rows.size() == 1 && rows.front().text(0) == "ok";
}

Rows Database::runAside(std::string_view sql, const Params& params, const std::atomic<bool>* cancel) {
    {
        std::lock_guard lock(poolMu_);
        if (closed_) throw DatabaseError("database is closed");
    }
    if (!readersUsable()) {
        // A memory database has no file another connection could read.
        std::lock_guard lock(writer_.mu);
        // cancel has no effect on this path, and the writer is held until the statement ends.
        return run(writer_, sql, params, nullptr);
    }
    Conn c;
    c.db = openExtra(SQLITE_OPEN_READONLY);
    {
        std::lock_guard lock(poolMu_);
        // Asked again because close() may have run during the open. Once listed under this lock,
        // the handle is one that close() will interrupt.
        if (closed_) throw DatabaseError("database is closed");
        extra_.push_back(c.db);
    }
    // SQLite calls this about every 1000 virtual machine steps; a result of 1 ends the statement
    // with SQLITE_INTERRUPT, which run() throws as a DatabaseError.
    if (cancel)
        sqlite3_progress_handler(
            c.db, 1000, [](void* flag) { return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0; },
            const_cast<std::atomic<bool>*>(cancel));
    // Declared after c and so destroyed before it: the handle leaves extra_ before it is closed,
    // and close() cannot interrupt a closed one.
    struct Unregister {
        Database& db;
        sqlite3* conn;
        ~Unregister() {
            std::lock_guard lock(db.poolMu_);
            std::erase(db.extra_, conn);
        }
    } unregister{*this, c.db};
    std::lock_guard lock(c.mu);
    return run(c, sql, params, nullptr);
}

// Holds the writer for the whole copy, so no write of this Database falls between two steps. A
// source that cannot be opened throws before the live database is touched.
void Database::replaceWith(const std::string& sourceURI, const std::function<void()>& afterStep,
                           const std::function<void(std::int64_t, std::int64_t)>& report) {
    // Pages per step: a few megabytes between two looks at afterStep.
    constexpr int kPagesPerStep = 1024;
    Conn source;
    source.db = openConnection(sourceURI, SQLITE_OPEN_READONLY);
    std::lock_guard lock(writer_.mu);
    if (!writer_.db || writer_.closing) throw DatabaseError("database is closed");
    sqlite3_backup* backup = sqlite3_backup_init(writer_.db, "main", source.db, "main");
    if (!backup) fail(writer_, "restore", sqlite3_errcode(writer_.db));
    int rc = SQLITE_OK;
    try {
        do {
            // SQLITE_OK means pages remain, SQLITE_DONE that all are copied. With 2500 pages the
            // reports are 1024, 2048 and 2500 of 2500, and afterStep runs after the first two. Any
            // other code ends the loop and is thrown below.
            rc = sqlite3_backup_step(backup, kPagesPerStep);
            if (report) {
                const int total = sqlite3_backup_pagecount(backup);
                report(total - sqlite3_backup_remaining(backup), total);
            }
            if (rc == SQLITE_OK && afterStep) afterStep();
        } while (rc == SQLITE_OK);
    } catch (...) {
        sqlite3_backup_finish(backup);  // before the last page nothing is committed: rolled back
        throw;
    }
    // Both codes are needed: finish returns SQLITE_OK even when the last step gave SQLITE_BUSY or
    // SQLITE_LOCKED, while a failure in finishing shows only in its own result.
    const int finished = sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) fail(writer_, "restore", rc);
    if (finished != SQLITE_OK) fail(writer_, "restore", finished);
    // The statements were prepared for the old schema: the writer drops its
    // own now, each reader at its next statement.
    writer_.dropCache();
    ++generation_;
}

// Copies raw pages without reading the rows in them, so damage inside a table does not stop it as
// it could a VACUUM INTO.
void Database::pageCopyInto(const std::string& path) {
    Conn target;
    target.db = openConnection(fileURI(path), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    std::lock_guard lock(writer_.mu);
    if (!writer_.db || writer_.closing) throw DatabaseError("database is closed");
    sqlite3_backup* backup = sqlite3_backup_init(target.db, "main", writer_.db, "main");
    // The backup calls leave their errors on the destination connection, here target.
    if (!backup) fail(target, "page copy", sqlite3_errcode(target.db));
    // -1 copies all remaining pages in one step, with the writer held throughout.
    const int rc = sqlite3_backup_step(backup, -1);
    const int finished = sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) fail(target, "page copy", rc);
    if (finished != SQLITE_OK) fail(target, "page copy", finished);
}

void Database::truncateLog() {
    std::lock_guard lock(writer_.mu);
    if (!writer_.db || writer_.closing) return;
    // The result is not looked at: while a reader still needs the log, it simply stays as it is.
    sqlite3_wal_checkpoint_v2(writer_.db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
}

void Database::close() {
    std::vector<Conn*> all;
    std::thread opener;
    {
        std::lock_guard lock(poolMu_);
        closed_ = true;
        // Moved out under the lock but joined after it, because openReaders() needs poolMu_ to
        // finish. The thread itself must not join itself.
        if (opener_.joinable() && opener_.get_id() != std::this_thread::get_id()) opener = std::move(opener_);
        for (auto& r : readers_) all.push_back(r.get());
        // A running copy stops at once; its owner removes the partial file.
        for (sqlite3* e : extra_) sqlite3_interrupt(e);
    }
    // Threads waiting for a reader wake, see closed_ and throw.
    poolCv_.notify_all();
    if (opener.joinable()) opener.join();  // its statements are short; it adds no reader once closed
    // The writer closes after the pool: the last connection to a WAL database checkpoints the log
    // on closing, which a read-only one cannot do.
    all.push_back(&writer_);
    for (Conn* c : all) {
        // A straggling request may hold the connection in a long statement:
        // interrupt it (allowed from any thread) until the connection is ours,
        // so closing never waits for it. No new statement starts meanwhile.
        c->closing = true;
        std::unique_lock lock(c->mu, std::try_to_lock);
        while (!lock.owns_lock()) {
            if (c->db) sqlite3_interrupt(c->db);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            lock.try_lock();
        }
        c->closeNow();
    }
}

std::string fileURI(const std::string& path) {
    std::string uri = "file:";
    for (unsigned char c : path) {
        // These characters would end or alter the path in a URI: "50%?.db" becomes
        // "file:50%25%3F.db". Bytes from 0x80 up pass unchanged, so UTF-8 names stay as they are.
        if (c == '?' || c == '#' || c == '%' || c < 0x20 || c == 0x7f) {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            uri += buf;
        } else {
            uri += static_cast<char>(c);
        }
    }
    return uri;
}

}  // namespace sd::store
