#include "store/database.h"

#include <unistd.h>

#include <limits>

#include "store/private_file.h"

namespace sd::store {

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

std::string Value::asText() const {
    if (auto p = std::get_if<std::string>(&v_)) return *p;
    if (auto p = std::get_if<std::int64_t>(&v_)) return std::to_string(*p);
    if (auto p = std::get_if<double>(&v_)) return std::to_string(*p);
    return "";
}

const Value& Row::at(std::string_view name) const {
    if (names) {
        for (std::size_t i = 0; i < names->size() && i < cols.size(); ++i)
            if ((*names)[i] == name) return cols[i];
    }
    throw DatabaseError("no column named " + std::string(name));
}

std::optional<Row> Executor::queryOne(std::string_view sql, const Params& params) {
    Rows rows = query(sql, params);
    if (rows.empty()) return std::nullopt;
    return std::move(rows.front());
}

std::int64_t Executor::queryInt(std::string_view sql, const Params& params, std::int64_t fallback) {
    auto row = queryOne(sql, params);
    if (!row || row->cols.empty()) return fallback;
    return row->integer(0);
}

// Runs statements while the transaction already holds the lock.
class Database::Tx : public Executor {
public:
    explicit Tx(Database& db) : db_(db) {}
    Rows query(std::string_view sql, const Params& params) override { return db_.run(sql, params, nullptr); }
    ExecResult exec(std::string_view sql, const Params& params) override {
        ExecResult r;
        db_.run(sql, params, &r);
        return r;
    }

private:
    Database& db_;
};

std::unique_ptr<Database> Database::openURI(const std::string& uri) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(uri.c_str(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI |
                                       SQLITE_OPEN_FULLMUTEX,
                                   nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        throw DatabaseError("open " + uri + ": " + msg);
    }
    sqlite3_extended_result_codes(db, 1);
    return std::unique_ptr<Database>(new Database(db));
}

Database::~Database() { close(); }

void Database::fail(const std::string& what, int rc) {
    std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    throw DatabaseError(what + ": " + msg);
}

sqlite3_stmt* Database::prepare(std::string_view sql) {
    if (!db_) throw DatabaseError("database is closed");
    auto it = cache_.find(std::string(sql));
    if (it != cache_.end()) return it->second;
    sqlite3_stmt* st = nullptr;
    const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &st, nullptr);
    if (rc != SQLITE_OK) fail("prepare", rc);
    if (!st) throw DatabaseError("prepare: empty statement");
    cache_.emplace(std::string(sql), st);
    return st;
}

Rows Database::run(std::string_view sql, const Params& params, ExecResult* result) {
    sqlite3_stmt* st = prepare(sql);
    // Reset on every way out, so no statement is ever left in progress.
    struct Reset {
        sqlite3_stmt* st;
        ~Reset() {
            sqlite3_reset(st);
            sqlite3_clear_bindings(st);
        }
    } reset{st};

    if (static_cast<int>(params.size()) != sqlite3_bind_parameter_count(st))
        throw DatabaseError("bind: wrong number of parameters");
    for (std::size_t i = 0; i < params.size(); ++i) {
        const int idx = static_cast<int>(i) + 1;
        int rc = SQLITE_OK;
        const auto& v = params[i].raw();
        if (auto p = std::get_if<std::int64_t>(&v)) rc = sqlite3_bind_int64(st, idx, *p);
        else if (auto p = std::get_if<double>(&v)) rc = sqlite3_bind_double(st, idx, *p);
        else if (auto p = std::get_if<std::string>(&v))
            rc = sqlite3_bind_text64(st, idx, p->data(), p->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        else rc = sqlite3_bind_null(st, idx);
        if (rc != SQLITE_OK) fail("bind", rc);
    }

    Rows rows;
    const int ncol = sqlite3_column_count(st);
    ColumnNames names;
    if (ncol > 0) {
        auto list = std::make_shared<std::vector<std::string>>();
        list->reserve(ncol);
        for (int c = 0; c < ncol; ++c) {
            const char* n = sqlite3_column_name(st, c);
            list->emplace_back(n ? n : "");
        }
        names = std::move(list);
    }
    for (;;) {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) fail("step", rc);
        Row row;
        row.names = names;
        row.cols.reserve(ncol);
        for (int c = 0; c < ncol; ++c) {
            switch (sqlite3_column_type(st, c)) {
                case SQLITE_INTEGER: row.cols.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(st, c))); break;
                case SQLITE_FLOAT: row.cols.emplace_back(sqlite3_column_double(st, c)); break;
                case SQLITE_NULL: row.cols.emplace_back(); break;
                default: {
                    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
                    const int n = sqlite3_column_bytes(st, c);
                    row.cols.emplace_back(std::string(p ? p : "", static_cast<std::size_t>(n)));
                }
            }
        }
        rows.push_back(std::move(row));
    }
    if (result) {
        result->changes = sqlite3_changes64(db_);
        result->lastInsertId = sqlite3_last_insert_rowid(db_);
    }
    return rows;
}

Rows Database::query(std::string_view sql, const Params& params) {
    std::lock_guard lock(mu_);
    return run(sql, params, nullptr);
}

ExecResult Database::exec(std::string_view sql, const Params& params) {
    std::lock_guard lock(mu_);
    ExecResult r;
    run(sql, params, &r);
    return r;
}

void Database::transaction(const std::function<void(Executor&)>& fn) {
    std::lock_guard lock(mu_);
    run("BEGIN IMMEDIATE", {}, nullptr);
    try {
        Tx tx(*this);
        fn(tx);
        run("COMMIT", {}, nullptr);
    } catch (...) {
        if (db_ && !sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

void Database::vacuumInto(const std::string& path) {
    // The copy is owner-only from its first byte: SQLite writes into the
    // empty file and keeps its mode.
    createPrivateFile(path);
    try {
        std::lock_guard lock(mu_);
        // Every cached statement is reset after use, so none is in progress here.
        run("VACUUM INTO ?", {path}, nullptr);
    } catch (...) {
        ::unlink(path.c_str());  // ours, made above: no empty or partial copy stays
        throw;
    }
}

void Database::finalizeAll() {
    for (auto& [sql, st] : cache_) sqlite3_finalize(st);
    cache_.clear();
}

void Database::close() {
    // A straggling request may hold the lock in a long statement: interrupt it
    // (allowed from any thread) so closing does not wait for it.
    std::unique_lock lock(mu_, std::try_to_lock);
    if (!lock.owns_lock()) {
        if (db_) sqlite3_interrupt(db_);
        lock.lock();
    }
    if (!db_) return;
    finalizeAll();
    sqlite3_close(db_);
    db_ = nullptr;
}

}  // namespace sd::store
