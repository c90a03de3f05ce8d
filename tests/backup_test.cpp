// Backup copies: the daily copy, manual copies, the index rows and pruning.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "config/config.h"
#include "store/backup.h"
#include "store/store.h"
#include "support/test_server.h"
#include "util/clock.h"
#include "util/os.h"

namespace fs = std::filesystem;

namespace sd::test {
namespace {

// Gives a test its own temporary directory with a freshly opened database and an empty backups
// directory, so the names and rows a test counts are its own. The tests hold two views of the
// backups against each other: the files on disk, through files(), and the rows of backup_index,
// through indexRows(). Member order matters: backupDir is built from dir, so dir is declared
// first, and db, declared last, is destroyed before the directory it lives in.
struct BackupFixture : ::testing::Test {
    TempDir dir;
    std::string backupDir = dir.file("backups");
    std::unique_ptr<store::Database> db;
    void SetUp() override {
        fs::create_directories(backupDir);
        db = store::Open(dir.file("sproutdesk.db"), store::schemaScript());
    }
    std::int64_t indexRows() { return db->queryInt("SELECT COUNT(*) FROM backup_index"); }
    std::vector<std::string> files() {
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(backupDir)) names.push_back(e.path().filename().string());
        // A directory iterator promises no order, so the names are sorted to let a test compare
        // them with a fixed list. Names with a leading dot are listed too, which is how partial
        // files are noticed.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(BackupFixture, DailyCopyOncePerDay) {
    // The daily name carries the local date alone: on 5 March 2025 it is sproutdesk_20250305.db.
    const std::string expected =
        config::joinPath(backupDir, "sproutdesk_" + util::formatLocal(util::now(), "%Y%m%d") + ".db");
    EXPECT_EQ(store::BackupDaily(*db, backupDir), expected);
    ASSERT_TRUE(fs::exists(expected));
    auto row = db->queryOne("SELECT file_path, size, sha256, created_at, updated_at, is_deleted FROM backup_index");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->text(0), expected);
    // Size and digest are taken again from the file on disk, so the row has to describe the
    // finished copy.
    EXPECT_EQ(row->integer(1), static_cast<std::int64_t>(fs::file_size(expected)));
    EXPECT_EQ(row->text(2), fileSha256(expected));
    EXPECT_EQ(row->text(3), row->text(4));
    EXPECT_EQ(row->integer(5), 0);

    // The copy is a complete database.
    auto copy = store::Database::openURI(store::fileURI(expected));
    EXPECT_EQ(copy->queryInt("SELECT COUNT(*) FROM fee_item"), 5);
    // Closed before the file is removed below, since Windows can refuse to delete a file that is
    // still open.
    copy.reset();

    // The day's file is there already: the same path comes back, but no second row is added.
    EXPECT_EQ(store::BackupDaily(*db, backupDir), expected);
    EXPECT_EQ(indexRows(), 1);

    // Deleted by hand during the day: the next start writes it again.
    fs::remove(expected);
    store::BackupDaily(*db, backupDir);
    EXPECT_TRUE(fs::exists(expected));
    // The row of the removed file stays and the new copy adds its own, so two rows can name one
    // path.
    EXPECT_EQ(indexRows(), 2);
}

TEST_F(BackupFixture, ManualCopyAndTheSameSecond) {
    auto first = store::CreateBackup(*db, backupDir);
    EXPECT_TRUE(fs::exists(first.path));
    EXPECT_EQ(first.size, static_cast<std::int64_t>(fs::file_size(first.path)));
    // regex_match must fit the whole name, eight digits of date and six of time, as in
    // sproutdesk_20250305_081502.db.
    EXPECT_TRUE(
        std::regex_match(fs::path(first.path).filename().string(), std::regex(R"(sproutdesk_\d{8}_\d{6}\.db)")));
    // A second copy within the same second aims at the same name and is
    // refused; the first copy stays as it was.
    const std::string digest = fileSha256(first.path);
    // A SHA-256 digest is 32 bytes, 64 hex digits. Checking the length keeps the comparison at the
    // end from passing on two empty strings.
    ASSERT_EQ(digest.size(), 64u);
    // Either outcome is right, because the clock may move on between the two calls: a new second
    // gives another name, the same second gives an error and leaves the index at one row.
    try {
        auto second = store::CreateBackup(*db, backupDir);
        EXPECT_NE(second.path, first.path);
    } catch (const store::DatabaseError&) {
        EXPECT_EQ(indexRows(), 1);
    }
    EXPECT_EQ(fileSha256(first.path), digest);
}

TEST_F(BackupFixture, CopiesAreOwnerOnly) {
    UsualUmask umask;
    // Sets the mode exactly, whatever the umask made of it, so the last check can tell whether
    // copying altered the directory.
    fs::permissions(backupDir, fs::perms(0755));
    const std::string daily = store::BackupDaily(*db, backupDir);
    const std::string manual = store::CreateBackup(*db, backupDir).path;
    EXPECT_EQ(fileMode(daily), 0600);
    EXPECT_EQ(fileMode(manual), 0600);
    EXPECT_EQ(fileMode(backupDir), 0755);
}

TEST_F(BackupFixture, FailedCopyLeavesNoFile) {
    // The closed database is what makes the copy fail. vacuumInto is then called directly, with a
    // path of the test's own.
    db->close();
    const std::string path = config::joinPath(backupDir, "sproutdesk_20260101.db");
    EXPECT_THROW(db->vacuumInto(path), store::DatabaseError);
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(BackupFixture, ManualCopyCreatesAMissingDirectory) {
    fs::remove_all(backupDir);
    auto copy = store::CreateBackup(*db, backupDir);
    EXPECT_TRUE(fs::exists(copy.path));
}

TEST_F(BackupFixture, TheThirtyFirstCopyPrunesTheLowestName) {
    // 30 copies a person left there, from January, each indexed.
    for (int day = 1; day <= 30; ++day) {
        char name[64];
        std::snprintf(name, sizeof name, "sproutdesk_202501%02d.db", day);
        const std::string path = config::joinPath(backupDir, name);
        // Three bytes, matching the size of 3 in the row inserted next.
        std::ofstream(path) << "old";
        db->exec("INSERT INTO backup_index (file_path, size, sha256, created_at, updated_at) VALUES (?, 3, '', '', '')",
                 {path});
    }
    std::ofstream(config::joinPath(backupDir, "notes.txt")) << "kept";
    // This name sorts below all the copies, so a pruning that took directories for copies would
    // pick it instead of the one from 1 January.
    fs::create_directories(config::joinPath(backupDir, "sproutdesk_00000000.db"));  // a directory: not a copy

    auto copy = store::CreateBackup(*db, backupDir);
    auto names = files();
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](auto& n) { return n.ends_with(".db") && n != "sproutdesk_00000000.db"; }),
              30);
    EXPECT_FALSE(fs::exists(config::joinPath(backupDir, "sproutdesk_20250101.db")));
    EXPECT_TRUE(fs::exists(config::joinPath(backupDir, "sproutdesk_20250102.db")));
    EXPECT_TRUE(fs::exists(copy.path));
    EXPECT_TRUE(fs::exists(config::joinPath(backupDir, "notes.txt")));
    EXPECT_EQ(db->queryInt("SELECT COUNT(*) FROM backup_index WHERE file_path LIKE '%20250101.db'"), 0);
    // 30 rows, plus one for the new copy, less the one that left with its file.
    EXPECT_EQ(indexRows(), 30);
}

// 29 later copies and the two of 1 January 2000 make 31, so exactly one must go. In text order "."
// comes before "_", which puts sproutdesk_20000101.db below sproutdesk_20000101_120000.db, and the
// daily copy is the one removed.
TEST_F(BackupFixture, ManualCopySortsAheadOfTheDailyCopyOfItsDay) {
    for (int day = 1; day <= 29; ++day) {
        char name[64];
        std::snprintf(name, sizeof name, "sproutdesk_209901%02d.db", day);  // all newer than today
        std::ofstream(config::joinPath(backupDir, name)) << "x";
    }
    std::ofstream(config::joinPath(backupDir, "sproutdesk_20000101.db")) << "daily";
    std::ofstream(config::joinPath(backupDir, "sproutdesk_20000101_120000.db")) << "manual";
    // Called directly, so that no new copy joins the 31. None of these files has an index row, and
    // pruning has to manage without.
    store::pruneBackups(*db, backupDir);
    EXPECT_TRUE(fs::exists(config::joinPath(backupDir, "sproutdesk_20000101_120000.db")));
    EXPECT_FALSE(fs::exists(config::joinPath(backupDir, "sproutdesk_20000101.db")));
}

TEST_F(BackupFixture, DirectoryWithAQuote) {
#ifdef _WIN32
    const std::string quoted = dir.file("O'Brien's backups #%&;");  // Windows forbids " and ? in a name
#else
    // The quotes could end a string in SQL, and ?, # and % have meanings of their own in a URI.
    // The path passes through both, so it must be bound or escaped each time.
    const std::string quoted = dir.file("O'Brien's \"backups\" ?#%");
#endif
    auto copy = store::CreateBackup(*db, quoted);
    EXPECT_EQ(os::fsPath(copy.path).parent_path(), os::fsPath(quoted));  // either separator on Windows
    EXPECT_TRUE(fs::exists(copy.path));
    // The index keeps the plain path, not its escaped form.
    EXPECT_EQ(db->query("SELECT file_path FROM backup_index")[0].text(0), copy.path);
    auto reopened = store::Database::openURI(store::fileURI(copy.path));
    EXPECT_EQ(reopened->queryInt("SELECT COUNT(*) FROM sys_user"), 1);
}

TEST_F(BackupFixture, UnlistableDirectoryIsIgnoredByPruning) {
    // A directory iterator made without an error code throws on a missing directory; pruning must
    // not pass that on.
    EXPECT_NO_THROW(store::pruneBackups(*db, dir.file("does-not-exist")));
}

// A copy in the background: a database big enough that writing it takes a
// while, so the test can act while the copy is still under way.
struct BackgroundBackup : BackupFixture {
    void SetUp() override {
        // Runs first because it opens the database that the filler table goes into.
        BackupFixture::SetUp();
        db->exec("CREATE TABLE filler (b BLOB)");
        db->exec(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500) "
            "INSERT INTO filler SELECT randomblob(65536) FROM n");  // about 100 MB
    }
    std::string daily() const {
        return config::joinPath(backupDir, "sproutdesk_" + util::formatLocal(util::now(), "%Y%m%d") + ".db");
    }
    // Matches the very end of the name, so a journal ending in .partial-journal does not count as
    // a copy under way.
    bool partialThere() {
        for (const auto& name : files())
            if (name.ends_with(".partial")) return true;
        return false;
    }
    // Waits until the copy is being written; false when it never was seen.
    bool waitForPartial() {
        for (int i = 0; i < 5000; ++i) {
            if (partialThere()) return true;
            // The finished name is there and no partial file was seen: the copy was over before
            // the test could act.
            if (fs::exists(daily())) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
};

TEST_F(BackgroundBackup, TheDatabaseServesWhileTheCopyIsWritten) {
    store::BackupService backups(*db, backupDir);
    std::vector<std::string> errors;
    // The callback may run on the service's own thread and the vector has no lock, so errors is
    // read only after stop().
    backups.startDaily([&](const std::string& e) { errors.push_back(e); });
    ASSERT_TRUE(waitForPartial());
    db->exec("INSERT INTO sys_config (key, value) VALUES ('during', 'the copy')");
    EXPECT_EQ(store::GetConfig(*db, "during"), "the copy");
    // Still being written: the write and the read did not wait for the copy.
    EXPECT_TRUE(partialThere()) << "the copy ended before the statements ran; nothing was shown";

    // A long limit lets the copy finish; the next test passes zero to break it off.
    backups.stop(std::chrono::seconds(60));
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(files(), std::vector<std::string>{fs::path(daily()).filename().string()});
    auto row = db->queryOne("SELECT file_path, size, sha256 FROM backup_index");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->text(0), daily());
    EXPECT_EQ(row->integer(1), static_cast<std::int64_t>(fs::file_size(daily())));
    EXPECT_EQ(row->text(2), fileSha256(daily()));
}

TEST_F(BackgroundBackup, StoppingDuringTheCopyLeavesNothing) {
    store::BackupService backups(*db, backupDir);
    std::vector<std::string> errors;
    backups.startDaily([&](const std::string& e) { errors.push_back(e); });
    ASSERT_TRUE(waitForPartial());
    const auto t0 = std::chrono::steady_clock::now();
    backups.stop(std::chrono::milliseconds(0));
    // Far less than the 60 seconds allowed elsewhere: with a limit of zero, stop() must cut the
    // copy short, not wait for it.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    EXPECT_TRUE(files().empty());
    EXPECT_EQ(indexRows(), 0);
    EXPECT_TRUE(errors.empty()) << "a stop is not a failure";
    // The next start takes the day's copy.
    store::BackupService next(*db, backupDir);
    next.startDaily(nullptr);
    next.stop(std::chrono::seconds(60));
    EXPECT_TRUE(fs::exists(daily()));
    EXPECT_EQ(indexRows(), 1);
}

TEST_F(BackupFixture, TwoStartsOnOneDayMakeOneCopy) {
    for (int start = 0; start < 2; ++start) {
        // A new service for each start, so the second can learn of the first copy only from what
        // was left on disk or in the database.
        store::BackupService backups(*db, backupDir);
        backups.startDaily(nullptr);
        backups.stop(std::chrono::seconds(60));
    }
    EXPECT_EQ(files().size(), 1u);
    EXPECT_EQ(indexRows(), 1);
}

// What killed programs left: partial copies and restores whose lock nobody
// holds, with the journal SQLite kept beside them, and a journal alone. A
// partial file whose writer holds its lock stays, whatever its pid says.
TEST_F(BackupFixture, AbandonedPartialFilesGoWithTheirCompanions) {
    const auto at = [&](const char* name) { return config::joinPath(backupDir, name); };
    const std::vector<std::string> abandoned{
        at(".sproutdesk_20260101.db.2147483647.partial"), at(".sproutdesk_20260101.db.2147483647.partial-journal"),
        at(".sproutdesk_restore.1.partial"),  // pid 1 runs, but holds no lock
        at(".sproutdesk_restore.1.partial-journal"), at(".sproutdesk_20260102_080000.db.77.partial-journal")};
    const std::vector<std::string> live{at(".sproutdesk_20260103.db.5.partial"),
                                        at(".sproutdesk_20260103.db.5.partial-journal")};
    // Both groups get the same content, leaving the lock as what tells them apart.
    for (const auto& group : {abandoned, live})
        for (const auto& path : group) std::ofstream(path) << "half";
    // Only the partial file is locked; its journal must stay on the strength of that lock. The
    // lock object lives to the end of the test.
    const auto writer = os::FileLock::take(live[0], true);
    ASSERT_TRUE(writer);
    // The clearing away happens inside this call, before or beside the day's copy.
    store::BackupDaily(*db, backupDir);
    for (const auto& path : abandoned) EXPECT_FALSE(fs::exists(path)) << path;
    for (const auto& path : live) EXPECT_TRUE(fs::exists(path)) << path;
}

TEST_F(BackupFixture, ACopyNeverReplacesAFileOfItsName) {
    // Takes the name a manual copy made in this second would use.
    const std::string path =
        config::joinPath(backupDir, "sproutdesk_" + util::formatLocal(util::now(), "%Y%m%d_%H%M%S") + ".db");
    std::ofstream(path) << "a person's file";
    try {
        const auto copy = store::CreateBackup(*db, backupDir);
        EXPECT_NE(copy.path, path);  // the second turned over meanwhile
    } catch (const store::DatabaseError&) {
        EXPECT_EQ(indexRows(), 0);
    }
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "a person's file");
    // The copy that was refused must also have removed its own partial file.
    for (const auto& name : files()) EXPECT_FALSE(name.ends_with(".partial")) << name;
}

}  // namespace
}  // namespace sd::test
