// The connections behind store::Database: reads beside the writer, which
// statements go where, and closing with statements still running.
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "store/store.h"
#include "support/test_server.h"

namespace sd::test {
namespace {

using namespace std::chrono_literals;

// Creates the file inside dir and applies the schema. Callers declare the TempDir before the
// database, so that destruction in reverse order closes the connections before the directory goes.
std::unique_ptr<store::Database> openFresh(const TempDir& dir) {
    return store::Open(dir.file("sproutdesk.db"), store::schemaScript());
}

// A statement that keeps a connection busy until it is interrupted.
constexpr const char* kEndlessRead =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT COUNT(*) FROM n";

// Two promises fix the order: the transaction signals once its INSERT has run, then stays open
// until released, and the read is started in between.
TEST(Database, ReadRunsWhileALongWriteTransactionHoldsTheWriter) {
    TempDir dir;
    auto db = openFresh(dir);
    std::promise<void> inside, release;
    std::thread writer([&] {
        db->transaction([&](store::Executor& tx) {
            tx.exec("INSERT INTO class (name, created_at, updated_at) VALUES ('甲班', '', '')");
            inside.set_value();
            release.get_future().wait();
        });
    });
    inside.get_future().wait();
    // Run on its own thread so that a read blocked by the writer shows up as a timeout after 5
    // seconds and does not hang the test.
    auto read = std::async(std::launch::async, [&] { return db->queryInt("SELECT COUNT(*) FROM class"); });
    // Only recorded here. A failing ASSERT at this point would return with the writer thread still
    // joinable, which terminates the program, so the release and the join come first.
    const bool answered = read.wait_for(5s) == std::future_status::ready;
    release.set_value();
    writer.join();
    ASSERT_TRUE(answered) << "the read waited for the writer";
    EXPECT_EQ(read.get(), 0) << "a reader sees only committed rows";
    EXPECT_EQ(db->queryInt("SELECT COUNT(*) FROM class"), 1) << "and the commit once it is done";
}

TEST(Database, StatementsThatDoMoreThanReadRunOnTheWriter) {
    TempDir dir;
    auto db = openFresh(dir);
    // foreign_keys is set on the writer only: a pragma sent through query()
    // must reach the writer, not a reader.
    EXPECT_EQ(db->queryInt("PRAGMA foreign_keys"), 1);
    db->exec("INSERT INTO sys_config (key, value) VALUES ('n', '1')");
    // Returns a row like a read but changes data, so it has to be routed by what it does and not
    // by the call used. The stored '1' plus 1 gives 2.
    const auto row = db->queryOne("UPDATE sys_config SET value = value + 1 WHERE key = 'n' RETURNING value");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->integer(0), 2);
    EXPECT_EQ(store::GetConfig(*db, "n"), "2");
    // Readers are read-only connections: a write can never land on one.
    EXPECT_EQ(db->queryInt("WITH x AS (SELECT 1) SELECT COUNT(*) FROM x"), 1);
    EXPECT_GE(db->readerCount(), 1u);
}

TEST(Database, ParallelReadsShareASmallPool) {
    TempDir dir;
    auto db = openFresh(dir);
    db->transaction([](store::Executor& tx) {
        // Committed in one transaction before any thread starts, so 200 is the floor for every
        // later count of this module.
        for (int i = 0; i < 200; ++i) tx.exec("INSERT INTO sys_log (module, target) VALUES ('登录', ?)", {i});
    });
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    // t is captured by value because the loop goes on changing it while the threads run.
    for (int t = 0; t < 16; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                if (db->queryInt("SELECT COUNT(*) FROM sys_log WHERE module = '登录'") < 200) ++wrong;
                // Threads 0, 4, 8 and 12 write, 50 rows each, hence the 4 * 50 below. Their module
                // differs from the counted one, so the writes add contention without changing the
                // reads' result.
                if (t % 4 == 0) db->exec("INSERT INTO sys_log (module) VALUES ('幼儿档案')");
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(db->queryInt("SELECT COUNT(*) FROM sys_log WHERE module = '幼儿档案'"), 4 * 50);
    // Sixteen threads read at once, yet no more than four readers may exist: the others share
    // them.
    EXPECT_LE(db->readerCount(), 4u);
}

TEST(Database, ReadersOpenedAheadServeReadsAndCloseWaitsForTheOpening) {
    TempDir dir;
    {
        auto db = openFresh(dir);
        db->openReadersInBackground();
        // The opening runs in the background, so the count is polled. The deadline turns a pool
        // that never fills into a failed expectation and not an endless loop.
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (db->readerCount() < 4 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
        EXPECT_EQ(db->readerCount(), 4u);
        EXPECT_GT(db->queryInt("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'"), 0);
        EXPECT_EQ(db->readerCount(), 4u) << "no reader opened beyond the pool";
    }
    // Closed while the opening may still run: nothing is used after close.
    for (int i = 0; i < 5; ++i) {
        // Reopens the file left by the block above, whose database has been closed at the end of
        // its scope. Five rounds give close() several chances to meet the opening at different
        // stages.
        auto db = store::Database::openURI(store::fileURI(dir.file("sproutdesk.db")));
        db->exec("PRAGMA journal_mode = WAL");
        db->openReadersInBackground();
        db->close();
        EXPECT_THROW(db->queryInt("SELECT 1"), store::DatabaseError);
    }
}

// Each connection to a plain :memory: database gets its own empty one, so a separate reader would
// not find table t. Reads must stay on the single connection and the reader count at 0.
TEST(Database, MemoryDatabaseReadsOnItsOneConnection) {
    auto db = store::Database::openURI("file::memory:");
    db->exec("CREATE TABLE t (x)");
    db->exec("INSERT INTO t VALUES (7)");
    EXPECT_EQ(db->queryInt("SELECT x FROM t"), 7);
    EXPECT_EQ(db->readerCount(), 0u);
}

TEST(Database, CloseInterruptsStatementsStillRunning) {
    TempDir dir;
    auto db = openFresh(dir);
    // One endless statement occupies a reader and the other the writer inside a transaction, so
    // close() has to interrupt both kinds of connection. Neither would end by itself.
    auto onReader = std::async(std::launch::async, [&] { return db->queryInt(kEndlessRead); });
    auto inTransaction =
        std::async(std::launch::async, [&] { db->transaction([](store::Executor& tx) { tx.query(kEndlessRead); }); });
    // Gives both statements time to get going before the close.
    std::this_thread::sleep_for(200ms);
    const auto t0 = std::chrono::steady_clock::now();
    db->close();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
    // get() rethrows what the task threw, so the interrupted callers see a DatabaseError and not a
    // partial result.
    EXPECT_THROW(onReader.get(), store::DatabaseError);
    EXPECT_THROW(inTransaction.get(), store::DatabaseError);
    EXPECT_THROW(db->query("SELECT 1"), store::DatabaseError);
    EXPECT_THROW(db->exec("SELECT 1"), store::DatabaseError);
}

}  // namespace
}  // namespace sd::test

namespace sd::test {
namespace {

// Rows handed over one at a time are the rows query collects, on a reader,
// on the writer's transaction, and with a failure part-way through.
TEST(Database, EachHandsOverTheRowsQueryWouldReturn) {
    TempDir dir;
    auto db = openFresh(dir);
    // Inserted in this order into a new table, the classes get ids 1, 2 and 3; id >= 2 in
    // descending order then yields 3丙班 and 2乙班.
    for (const char* name : {"甲班", "乙班", "丙班"})
        db->exec("INSERT INTO class (name, created_at, updated_at) VALUES (?, '', '')", {name});
    const char* sql = "SELECT id, name FROM class WHERE id >= ? ORDER BY id DESC";
    // Takes an Executor so that the same code runs on the database itself and on a transaction.
    auto collect = [&](store::Executor& ex) {
        std::vector<std::string> out;
        ex.each(sql, {2},
                [&](const store::Row& r) { out.push_back(std::to_string(r.integer("id")) + r.text("name")); });
        return out;
    };
    const std::vector<std::string> expected{"3丙班", "2乙班"};
    EXPECT_EQ(collect(*db), expected);
    db->transaction([&](store::Executor& tx) { EXPECT_EQ(collect(tx), expected); });

    int seen = 0;
    // json() raises an error on malformed text only when the row with id 2 is evaluated. Row 1 has
    // already reached the callback by then, so seen is 1 when the exception arrives.
    EXPECT_THROW(db->each("SELECT CASE WHEN id = 2 THEN json('not json') ELSE id END FROM class ORDER BY id", {},
                          [&](const store::Row&) { ++seen; }),
                 store::DatabaseError);
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(db->queryInt("SELECT COUNT(*) FROM class"), 3);  // the connection is usable afterwards
}

}  // namespace
}  // namespace sd::test
