// Backup copies: the daily copy, manual copies, the index rows and pruning.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>

#include "config/config.h"
#include "store/backup.h"
#include "store/store.h"
#include "support/test_server.h"
#include "util/clock.h"

namespace fs = std::filesystem;

namespace sd::test {
namespace {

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
        std::sort(names.begin(), names.end());
        return names;
    }
};

std::string sha256sum(const std::string& path) {
    // An independent digest: the system's tool.
    std::string cmd = "sha256sum '" + path + "'";
    FILE* p = popen(cmd.c_str(), "r");
    char buf[65] = {};
    if (p && fread(buf, 1, 64, p) != 64) buf[0] = 0;
    if (p) pclose(p);
    return buf;
}

TEST_F(BackupFixture, DailyCopyOncePerDay) {
    const std::string expected =
        config::joinPath(backupDir, "sproutdesk_" + util::formatLocal(util::now(), "%Y%m%d") + ".db");
    EXPECT_EQ(store::BackupDaily(*db, backupDir), expected);
    ASSERT_TRUE(fs::exists(expected));
    auto row = db->queryOne("SELECT file_path, size, sha256, created_at, updated_at, is_deleted FROM backup_index");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->text(0), expected);
    EXPECT_EQ(row->integer(1), static_cast<std::int64_t>(fs::file_size(expected)));
    EXPECT_EQ(row->text(2), sha256sum(expected));
    EXPECT_EQ(row->text(3), row->text(4));
    EXPECT_EQ(row->integer(5), 0);

    // The copy is a complete database.
    auto copy = store::Database::openURI(store::fileURI(expected));
    EXPECT_EQ(copy->queryInt("SELECT COUNT(*) FROM fee_item"), 5);
    copy.reset();

    EXPECT_EQ(store::BackupDaily(*db, backupDir), expected);
    EXPECT_EQ(indexRows(), 1);

    // Deleted by hand during the day: the next start writes it again.
    fs::remove(expected);
    store::BackupDaily(*db, backupDir);
    EXPECT_TRUE(fs::exists(expected));
    EXPECT_EQ(indexRows(), 2);
}

TEST_F(BackupFixture, ManualCopyAndTheSameSecond) {
    auto first = store::CreateBackup(*db, backupDir);
    EXPECT_TRUE(fs::exists(first.path));
    EXPECT_EQ(first.size, static_cast<std::int64_t>(fs::file_size(first.path)));
    EXPECT_TRUE(std::regex_match(fs::path(first.path).filename().string(),
                                 std::regex(R"(sproutdesk_\d{8}_\d{6}\.db)")));
    // A second copy within the same second aims at the same name and is
    // refused; the first copy stays as it was.
    const std::string digest = sha256sum(first.path);
    try {
        auto second = store::CreateBackup(*db, backupDir);
        EXPECT_NE(second.path, first.path);
    } catch (const store::DatabaseError&) {
        EXPECT_EQ(indexRows(), 1);
    }
    EXPECT_EQ(sha256sum(first.path), digest);
}

TEST_F(BackupFixture, CopiesAreOwnerOnly) {
    UsualUmask umask;
    fs::permissions(backupDir, fs::perms(0755));
    const std::string daily = store::BackupDaily(*db, backupDir);
    const std::string manual = store::CreateBackup(*db, backupDir).path;
    EXPECT_EQ(fileMode(daily), 0600);
    EXPECT_EQ(fileMode(manual), 0600);
    EXPECT_EQ(fileMode(backupDir), 0755);
}

TEST_F(BackupFixture, FailedCopyLeavesNoFile) {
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
        std::ofstream(path) << "old";
        db->exec("INSERT INTO backup_index (file_path, size, sha256, created_at, updated_at) VALUES (?, 3, '', '', '')",
                 {path});
    }
    std::ofstream(config::joinPath(backupDir, "notes.txt")) << "kept";
    fs::create_directories(config::joinPath(backupDir, "sproutdesk_00000000.db"));  // a directory: not a copy

    auto copy = store::CreateBackup(*db, backupDir);
    auto names = files();
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](auto& n) { return n.ends_with(".db") && n != "sproutdesk_00000000.db"; }), 30);
    EXPECT_FALSE(fs::exists(config::joinPath(backupDir, "sproutdesk_20250101.db")));
    EXPECT_TRUE(fs::exists(config::joinPath(backupDir, "sproutdesk_20250102.db")));
    EXPECT_TRUE(fs::exists(copy.path));
    EXPECT_TRUE(fs::exists(config::joinPath(backupDir, "notes.txt")));
    EXPECT_EQ(db->queryInt("SELECT COUNT(*) FROM backup_index WHERE file_path LIKE '%20250101.db'"), 0);
    EXPECT_EQ(indexRows(), 30);
}

TEST_F(BackupFixture, ManualCopySortsAheadOfTheDailyCopyOfItsDay) {
    for (int day = 1; day <= 29; ++day) {
        char name[64];
        std::snprintf(name, sizeof name, "sproutdesk_209901%02d.db", day);  // all newer than today
        std::ofstream(config::joinPath(backupDir, name)) << "x";
    }
    std::ofstream(config::joinPath(backupDir, "sproutdesk_20000101.db")) << "daily";
    std::ofstream(config::joinPath(backupDir, "sproutdesk_20000101_120000.db")) << "manual";
    store::pruneBackups(*db, backupDir);
    EXPECT_TRUE(fs::exists(config::joinPath(backupDir, "sproutdesk_20000101_120000.db")));
    EXPECT_FALSE(fs::exists(config::joinPath(backupDir, "sproutdesk_20000101.db")));
}

TEST_F(BackupFixture, DirectoryWithAQuote) {
    const std::string quoted = dir.file("O'Brien's \"backups\" ?#%");
    auto copy = store::CreateBackup(*db, quoted);
    EXPECT_EQ(fs::path(copy.path).parent_path().string(), quoted);
    EXPECT_TRUE(fs::exists(copy.path));
    EXPECT_EQ(db->query("SELECT file_path FROM backup_index")[0].text(0), copy.path);
    auto reopened = store::Database::openURI(store::fileURI(copy.path));
    EXPECT_EQ(reopened->queryInt("SELECT COUNT(*) FROM sys_user"), 1);
}

TEST_F(BackupFixture, UnlistableDirectoryIsIgnoredByPruning) {
    EXPECT_NO_THROW(store::pruneBackups(*db, dir.file("does-not-exist")));
}

}  // namespace
}  // namespace sd::test
