// The database file: connection settings, the schema script and its line
// rules, the seed account, the configuration table.
#include <filesystem>

#include "store/store.h"
#include "support/test_server.h"
#include "util/crypto.h"

namespace fs = std::filesystem;

namespace sd::test {
namespace {

// Fresh only at the first call for a folder. Called again with the same folder it opens the
// existing file and runs the schema script over it, as a restart would.
std::unique_ptr<store::Database> openFresh(const TempDir& dir) {
    return store::Open(dir.file("sproutdesk.db"), store::schemaScript());
}

TEST(Store, FreshDatabaseHasSchemaAndSeeds) {
    // Declared before the database and so destroyed after it: the folder has to outlive the open
    // file.
    TempDir dir;
    auto db = openFresh(dir);
    const char* objects[] = {"class",
                             "uk_class_name",
                             "child",
                             "uk_child_no",
                             "idx_child_class",
                             "morning_check",
                             "uk_morning_child_date",
                             "idx_morning_date",
                             "attendance",
                             "uk_att_child_date",
                             "idx_att_date",
                             "notice",
                             "idx_notice_scope",
                             "fee_item",
                             "uk_fee_item_name",
                             "payment",
                             "idx_payment_period",
                             "idx_payment_child",
                             "sys_user",
                             "uk_user_username",
                             "sys_config",
                             "sys_log",
                             "idx_log_created",
                             "backup_index"};
    // sqlite_master lists tables and indexes alike, so one query serves both kinds.
    for (const char* name : objects)
        EXPECT_EQ(db->queryInt("SELECT COUNT(*) FROM sqlite_master WHERE name = ?", {name}), 1) << name;

    EXPECT_EQ(store::GetConfig(*db, "schema_version"), "1");
    auto items = db->query("SELECT id, name, default_amount, sort FROM fee_item ORDER BY id");
    // Fatal on a mismatch, since the loop below indexes five rows.
    ASSERT_EQ(items.size(), 5u);
    const std::tuple<int, const char*, int> expected[] = {
        {1, "保育费", 180000}, {2, "伙食费", 60000}, {3, "校车费", 30000}, {4, "兴趣班", 20000}, {5, "代收代付", 0}};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(items[i].integer(0), std::get<0>(expected[i]));
        EXPECT_EQ(items[i].text(1), std::get<1>(expected[i]));
        EXPECT_EQ(items[i].integer(2), std::get<2>(expected[i]));
        // The sort value is not in the expected tuples because it follows the position: the third
        // item, i = 2, has sort 3.
        EXPECT_EQ(items[i].integer(3), static_cast<int>(i + 1));
    }

    auto users = db->query(
        "SELECT username, real_name, role, status, class_id, failed_count, locked_until, password_hash FROM sys_user");
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].text(0), "admin");
    EXPECT_EQ(users[0].text(1), "园长");
    EXPECT_EQ(users[0].text(2), "principal");
    EXPECT_EQ(users[0].integer(3), 1);
    EXPECT_TRUE(users[0].isNull(4));
    EXPECT_EQ(users[0].integer(5), 0);
    EXPECT_EQ(users[0].text(6), "");
    // bcrypt salts each hash, so the text cannot be compared with a constant. The prefix pins the
    // variant and the cost of 10, and the verify call below shows that the initial password fits.
    EXPECT_TRUE(users[0].text(7).starts_with("$2b$10$"));
    EXPECT_TRUE(util::bcryptVerify(store::initialAdminPassword(), users[0].text(7)));

    // Asked on the connection that Open returned: busy_timeout, synchronous and foreign_keys
    // belong to a connection and not to the file, so another connection would not show what Open
    // had set.
    EXPECT_EQ(db->query("PRAGMA journal_mode")[0].text(0), "wal");
    EXPECT_EQ(db->queryInt("PRAGMA busy_timeout"), 5000);
    EXPECT_EQ(db->queryInt("PRAGMA synchronous"), 2);  // FULL
    EXPECT_EQ(db->queryInt("PRAGMA foreign_keys"), 1);
}

TEST(Store, ReopeningRestoresNothingTheUserChanged) {
    TempDir dir;
    {
        // The inner scope destroys this database object before the second open, so the checks
        // below see what the file kept.
        auto db = openFresh(dir);
        // With the name changed, a seed that looked for its items by name would find this one
        // missing and add it again; the count of 5 below would then be 6.
        db->exec("UPDATE fee_item SET name = '保育费（新）', default_amount = 1 WHERE id = 1");
        db->exec("UPDATE fee_item SET is_deleted = 1 WHERE id = 2");
        // Any value other than the seeded "1" will do: if the script wrote its own again, the
        // check for "7" would fail.
        store::SetConfig(*db, "schema_version", "7");
    }
    auto db = openFresh(dir);
    EXPECT_EQ(db->query("SELECT name FROM fee_item WHERE id = 1")[0].text(0), "保育费（新）");
    EXPECT_EQ(db->queryInt("SELECT is_deleted FROM fee_item WHERE id = 2"), 1);
    EXPECT_EQ(db->queryInt("SELECT COUNT(*) FROM fee_item"), 5);
    EXPECT_EQ(store::GetConfig(*db, "schema_version"), "7");
    EXPECT_EQ(db->queryInt("SELECT COUNT(*) FROM sys_user"), 1);
}

TEST(Store, SeedingRules) {
    TempDir dir;
    {
        auto db = openFresh(dir);
        // Leaves the row in place but no live account, the state in which the next open has to
        // seed.
        db->exec("UPDATE sys_user SET is_deleted = 1");
    }
    {
        // Every account soft-deleted: a new admin, allowed by the partial index.
        auto db = openFresh(dir);
        // Both rows are named admin, one deleted and one live; the next check shows that just one
        // of them is live.
        EXPECT_EQ(db->queryInt("SELECT COUNT(*) FROM sys_user WHERE username = 'admin'"), 2);
        EXPECT_EQ(db->queryInt("SELECT COUNT(*) FROM sys_user WHERE is_deleted = 0"), 1);
        // Disables the newly seeded account without deleting it, which prepares the last step.
        db->exec("UPDATE sys_user SET status = 0 WHERE is_deleted = 0");
    }
    // Only a disabled principal remains: disabled accounts count, nothing is seeded.
    auto db = openFresh(dir);
    // Still the deleted and the disabled row. A third would mean that seeding had looked for
    // enabled accounts only.
    EXPECT_EQ(db->queryInt("SELECT COUNT(*) FROM sys_user"), 2);
}

TEST(Store, ScriptLineRules) {
    // The cases pin one rule: a semicolon ends a statement only as the last thing on its line,
    // blanks aside. In "c" the first line ends in "trailing", so the statement runs on to the lone
    // semicolon below. In "c2" the line ends in "y", nothing closes the statement, and the table
    // is not made.
    struct Case {
        const char* name;
        std::string script;
        std::vector<std::string> tables;  // that must exist afterwards
        std::vector<std::string> absent;
    } cases[] = {
        {"comment and blank lines", "-- a\n   \t  -- indented comment\n\nCREATE TABLE a (x);\n", {"a"}, {}},
        {"statement over lines", "CREATE TABLE b (\n  x INTEGER,\n  y TEXT\n);\n", {"b"}, {}},
        {"semicolon inside a line does not end", "CREATE TABLE c (x TEXT DEFAULT ';') -- trailing\n;\n", {"c"}, {}},
        {"code after a semicolon keeps the statement open",
         "CREATE TABLE c2 (x TEXT DEFAULT ';') -- x;y\n",
         {},
         {"c2"}},
        {"last statement without semicolon is not run", "CREATE TABLE d (x);\nCREATE TABLE e (x)\n", {"d"}, {"e"}},
        {"trailing blanks after semicolon", "CREATE TABLE f (x);   \r\n", {"f"}, {}},
        {"crlf lines", "CREATE TABLE g (\r\n x\r\n);\r\n", {"g"}, {}},
        {"a lone semicolon runs nothing", ";\nCREATE TABLE h (x);\n", {"h"}, {}},
    };
    for (const auto& tc : cases) {
        TempDir dir;
        // Opened without the schema script, so that the tables found are those of the case alone.
        auto db = store::Database::openURI(store::fileURI(dir.file("t.db")));
        // An unfinished statement at the end is dropped without an error, so the cases with absent
        // tables must not throw either.
        EXPECT_NO_THROW(store::runScript(*db, tc.script)) << tc.name;
        for (const auto& t : tc.tables)
            EXPECT_EQ(db->queryInt("SELECT COUNT(*) FROM sqlite_master WHERE name = ?", {t}), 1) << tc.name;
        for (const auto& t : tc.absent)
            EXPECT_EQ(db->queryInt("SELECT COUNT(*) FROM sqlite_master WHERE name = ?", {t}), 0) << tc.name;
    }
}

TEST(Store, ScriptStopsAtTheFirstFailure) {
    TempDir dir;
    auto db = store::Database::openURI(store::fileURI(dir.file("t.db")));
    try {
        // The second statement fails because the table exists by then; the third would succeed if
        // the script went on.
        store::runScript(*db, "CREATE TABLE a (x);\nCREATE TABLE a (x);\nCREATE TABLE b (x);\n");
        // FAIL returns from the test and does not throw, so the handler below cannot mistake it
        // for the expected error.
        FAIL() << "expected a failure";
    } catch (const store::DatabaseError& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("执行初始化脚本失败: ")) << e.what();
    }
    // What ran before the failure stays: the script is not undone as a whole.
    EXPECT_EQ(db->queryInt("SELECT COUNT(*) FROM sqlite_master WHERE name = 'a'"), 1);
    EXPECT_EQ(db->queryInt("SELECT COUNT(*) FROM sqlite_master WHERE name = 'b'"), 0);
}

TEST(Store, ConfigTable) {
    TempDir dir;
    auto db = openFresh(dir);
    EXPECT_EQ(store::GetConfig(*db, "missing"), "");
    // A group other than the one SetConfig gives to new keys, so a row that was replaced instead
    // of updated would show below.
    db->exec("INSERT INTO sys_config (key, value, group_name) VALUES ('k', 'v', 'custom')");
    store::SetConfig(*db, "k", "w");
    store::SetConfig(*db, "new", "x");
    EXPECT_EQ(store::GetConfig(*db, "k"), "w");
    EXPECT_EQ(db->query("SELECT group_name FROM sys_config WHERE key = 'k'")[0].text(0), "custom");
    EXPECT_EQ(db->query("SELECT group_name FROM sys_config WHERE key = 'new'")[0].text(0), "system");
}

TEST(Store, PathsWithUriCharactersOpenTheRightFile) {
    TempDir dir;
#ifdef _WIN32
    const std::string weird = dir.file("a#b%c&d 'e';f");  // Windows forbids ? in a name
#else
    // In a URI "?" starts the query, "#" the fragment and "%" an escape. Put in unescaped, this
    // path would end at the "?" and name a file "a" in the temporary folder.
    const std::string weird = dir.file("a?b#c%d 'e'");
#endif
    fs::create_directories(weird);
    auto db = store::Open(weird + "/sproutdesk.db", store::schemaScript());
    EXPECT_TRUE(fs::exists(weird + "/sproutdesk.db"));
    // Only the odd folder itself may be there; a stray file beside it would mean that the path had
    // been cut short.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(Store, DatabaseFilesAreOwnerOnly) {
    UsualUmask umask;
    TempDir dir;
    const std::string path = dir.file("data/sproutdesk.db");
    fs::create_directories(dir.file("data"));
    // Set explicitly, so that the later check of 0755 shows that Open left the folder alone.
    fs::permissions(dir.file("data"), fs::perms(0755));
    auto db = store::Open(path, store::schemaScript());
    db->exec("INSERT INTO class (name) VALUES ('甲班')");  // the WAL is written
    // The connection is still open here, which keeps the log and its index on the disk to be
    // looked at.
    for (const char* suffix : {"", "-wal", "-shm"}) EXPECT_EQ(fileMode(path + suffix), 0600) << suffix;
    EXPECT_EQ(fileMode(dir.file("data")), 0755);

    // Files an older program left readable by all are made private at the next open.
    for (const char* suffix : {"", "-wal", "-shm"}) fs::permissions(path + suffix, fs::perms(0644));
    // The first connection stays open on purpose: closing it would remove the -wal and -shm files
    // whose modes are to be corrected.
    auto again = store::Open(path, store::schemaScript());
    for (const char* suffix : {"", "-wal", "-shm"}) EXPECT_EQ(fileMode(path + suffix), 0600) << suffix;
    // The second connection must also see the row written through the first.
    EXPECT_EQ(again->queryInt("SELECT COUNT(*) FROM class"), 1);
}

TEST(Store, TransactionRollsBackOnFailure) {
    TempDir dir;
    auto db = openFresh(dir);
    // The first insert succeeds and the second names a table that does not exist. The error has to
    // reach the caller, and the insert that worked has to be undone with it.
    EXPECT_THROW(db->transaction([](store::Executor& tx) {
        tx.exec("INSERT INTO class (name, created_at, updated_at) VALUES ('甲班', '', '')");
        tx.exec("INSERT INTO nowhere VALUES (1)");
    }),
                 store::DatabaseError);
    EXPECT_EQ(db->queryInt("SELECT COUNT(*) FROM class"), 0);
    // Shows that the failure left no transaction open: SQLite refuses a BEGIN inside another one.
    db->transaction([](store::Executor& tx) { tx.exec("INSERT INTO class (name) VALUES ('乙班')"); });
    EXPECT_EQ(db->queryInt("SELECT COUNT(*) FROM class"), 1);
}

TEST(Store, ClosedDatabaseRefusesCleanly) {
    TempDir dir;
    auto db = openFresh(dir);
    db->close();
    // Use after close has to end in the usual exception, which callers can handle, and not in a
    // call on a closed handle.
    EXPECT_THROW(db->query("SELECT 1"), store::DatabaseError);
    db->close();  // twice is harmless
}

}  // namespace
}  // namespace sd::test
