#pragma once
// The process's SQLite file: one writer connection under one mutex for every
// write and every transaction, and a small pool of read-only connections (WAL
// lets them read beside the writer) for statements that only read. Each
// connection caches its prepared statements by SQL text; every call binds,
// steps to the end, copies the rows out and resets, so no result set is ever
// left open. Callers never pick a connection.
#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

namespace sd::store {

// Every failure of the database surfaces as this type; handlers turn it into
// the generic 500 reply.
struct DatabaseError : std::runtime_error {
    explicit DatabaseError(const std::string& what, int code = 0) : std::runtime_error(what), code(code) {}
    int code;  // SQLite's primary result code (SQLITE_CORRUPT, ...); 0 when SQLite did not fail
};

// A bound parameter or a column value.
class Value {
public:
    Value() = default;
    Value(std::nullptr_t) {}
    template <class T>
    requires std::is_integral_v<T> &&(!std::is_same_v<T, bool>)Value(T v) : v_(static_cast<std::int64_t>(v)) {}
    Value(bool v) : v_(static_cast<std::int64_t>(v ? 1 : 0)) {}
    Value(double v) : v_(v) {}
    Value(std::string v) : v_(std::move(v)) {}
    Value(std::string_view v) : v_(std::string(v)) {}
    Value(const char* v) : v_(std::string(v)) {}

    bool isNull() const { return std::holds_alternative<std::monostate>(v_); }
    // Conversions follow SQLite's loose typing: NULL reads as 0 / "".
    std::int64_t asInt() const;
    double asReal() const;
    std::string asText() const;

    const std::variant<std::monostate, std::int64_t, double, std::string>& raw() const { return v_; }

private:
    std::variant<std::monostate, std::int64_t, double, std::string> v_;
};

using Params = std::vector<Value>;

// Column names of one result, shared by its rows.
using ColumnNames = std::shared_ptr<const std::vector<std::string>>;

// One result row. Read columns by name (the select's column or alias) so that
// adding a column to a select shifts nothing; by position where no name helps.
struct Row {
    std::vector<Value> cols;
    ColumnNames names;

    std::int64_t integer(std::size_t i) const { return cols.at(i).asInt(); }
    double real(std::size_t i) const { return cols.at(i).asReal(); }
    std::string text(std::size_t i) const { return cols.at(i).asText(); }
    bool isNull(std::size_t i) const { return cols.at(i).isNull(); }

    // Throws DatabaseError for a name the select does not have.
    const Value& at(std::string_view name) const;
    std::int64_t integer(std::string_view name) const { return at(name).asInt(); }
    double real(std::string_view name) const { return at(name).asReal(); }
    std::string text(std::string_view name) const { return at(name).asText(); }
    bool isNull(std::string_view name) const { return at(name).isNull(); }
};
using Rows = std::vector<Row>;

// Takes the rows of a statement one at a time, as they are read.
using RowFn = std::function<void(const Row&)>;

struct ExecResult {
    std::int64_t changes = 0;
    std::int64_t lastInsertId = 0;
};

// What a statement can be run on: the database itself, or the handle of an
// open transaction.
class Executor {
public:
    virtual ~Executor() = default;
    virtual Rows query(std::string_view sql, const Params& params = {}) = 0;
    virtual ExecResult exec(std::string_view sql, const Params& params = {}) = 0;
    // Like query, but hands each row to fn as it is read instead of
    // collecting them (a result of 100 000 rows is never held at once). fn
    // runs while the connection is held: it must not use the database.
    virtual void each(std::string_view sql, const Params& params, const RowFn& fn);

    std::optional<Row> queryOne(std::string_view sql, const Params& params = {});
    // First column of the first row; the fallback when there is no row.
    std::int64_t queryInt(std::string_view sql, const Params& params = {}, std::int64_t fallback = 0);
};

class Database : public Executor {
public:
    // Opens (creating when missing) the file named by a SQLite URI.
    static std::unique_ptr<Database> openURI(const std::string& uri);
    // Opens an existing file without the right to change it.
    static std::unique_ptr<Database> openReadOnly(const std::string& uri);
    ~Database() override;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // A SELECT (or WITH/VALUES) that only reads runs on a reader when the file
    // is in WAL mode; everything else runs on the writer.
    Rows query(std::string_view sql, const Params& params = {}) override;
    // On a reader as query is, held until the last row has been handed over.
    void each(std::string_view sql, const Params& params, const RowFn& fn) override;
    // Always the writer (pragmas included: they set up the writer).
    ExecResult exec(std::string_view sql, const Params& params = {}) override;

    // Runs fn between BEGIN and COMMIT with the writer held throughout; any
    // exception rolls back and is rethrown. fn must use the handle it is
    // given, not the Database.
    void transaction(const std::function<void(Executor&)>& fn);

    // A consistent compacted copy of the whole database at path, a new
    // owner-only file (refused when the file exists; removed on failure),
    // written on a connection of its own so that neither the writer nor the
    // readers wait for it. Setting *cancel stops it with DatabaseError.
    void vacuumInto(const std::string& path, const std::atomic<bool>* cancel = nullptr);
    // The same copy into an empty file the caller made (and removes on failure).
    void copyInto(const std::string& path, const std::atomic<bool>* cancel);
    // SQLite's quick check of every page, on a connection of its own as a
    // copy is; false when it finds damage. Setting *cancel stops it with
    // DatabaseError.
    bool quickCheck(const std::atomic<bool>* cancel);

    // Replaces the whole content with that of the database file named by
    // sourceURI, page by page through SQLite's backup API on the writer, in
    // one write transaction: readers keep the snapshot they started with and
    // see the new content from their next statement on; on any failure the
    // content stays as it was. afterStep runs between steps (tests fail a
    // restore part-way with it); report is told the pages copied of the
    // pages to copy. The prepared statements of every connection are
    // dropped, as the schema may differ.
    void replaceWith(const std::string& sourceURI, const std::function<void()>& afterStep = {},
                     const std::function<void(std::int64_t done, std::int64_t total)>& report = {});
    // The pages as they are into a new file at path, without reading what
    // they hold: the one copy a damaged file still gives. On the writer.
    void pageCopyInto(const std::string& path);
    // Copies what the log file holds into the database file and empties it
    // (after replaceWith it holds the whole content). Writes wait meanwhile,
    // reads go on; a failure leaves it for SQLite's own checkpoints.
    void truncateLog();

    // Interrupts running statements, then closes every connection; later
    // calls throw DatabaseError. Safe while other threads still call in.
    void close();

    // Opens the rest of the reader pool on a thread of its own, each reader
    // with the schema read, so that no request pays for that (several ms a
    // reader on this schema). close() waits for it.
    void openReadersInBackground();

    // The number of read-only connections opened so far (tests).
    std::size_t readerCount();

private:
    struct Conn {
        std::mutex mu;  // held while a statement runs on it, and by close()
        sqlite3* db = nullptr;
        std::atomic<bool> closing{false};
        std::unordered_map<std::string, sqlite3_stmt*> cache;
        std::uint64_t cacheGeneration = 0;  // the content the cache was prepared for
        ~Conn();
        void closeNow();
        void dropCache();
    };
    class Tx;
    class Lease;
    static constexpr std::size_t kMaxReaders = 4;

    Database(sqlite3* db, std::string uri);
    // Collects the rows, or hands them to fn when one is given.
    static Rows run(Conn& c, std::string_view sql, const Params& params, ExecResult* result, const RowFn* fn = nullptr);
    static sqlite3_stmt* prepare(Conn& c, std::string_view sql);
    [[noreturn]] static void fail(Conn& c, const std::string& what, int rc);
    // A reader for a statement that only reads, else the writer.
    Rows read(std::string_view sql, const Params& params, const RowFn* fn);
    Conn* acquireReader();
    void openReaders();
    void releaseReader(Conn* c);
    bool readersUsable();
    sqlite3* openExtra(int flags);
    // One statement on a read-only connection of its own (a copy, a check),
    // so that neither the writer nor the readers wait for it.
    Rows runAside(std::string_view sql, const Params& params, const std::atomic<bool>* cancel);

    const std::string uri_;
    Conn writer_;
    std::atomic<std::uint64_t> generation_{0};  // one more for every replaced content

    std::mutex poolMu_;
    std::condition_variable poolCv_;
    std::vector<std::unique_ptr<Conn>> readers_;
    std::vector<Conn*> idle_;
    std::vector<sqlite3*> extra_;  // connections of running copies, for close()
    int readerMode_ = -1;          // -1 not decided yet, 0 no readers (memory file, no WAL), 1 readers
    bool closed_ = false;
    std::thread opener_;  // openReadersInBackground's
};

// "file:" URI of a path, with the characters SQLite would read as URI syntax
// percent-encoded.
std::string fileURI(const std::string& path);

}  // namespace sd::store
