// The backup endpoints: the list from the index, a copy on request, the
// folder's path, and opening the folder with the desktop's opener (a stub
// here, which records the arguments it was given).
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "store/backup.h"
#include "support/process.h"
#include "support/school.h"

namespace fs = std::filesystem;

namespace sd::test {
namespace {

#ifdef _WIN32
// Windows looks for explorer.exe beside the program that starts it before
// anywhere else: a stub is built there (tests/windows/stub_opener.cpp) and
// writes its arguments where this names.
class StubOpener {
public:
    // Takes the same arguments as the other platform's version, so the tests build both alike; the
    // directory is not needed here. The variable reaches the stub because a child process inherits
    // the environment by default.
    StubOpener(const std::string&, const std::string& record) {
        SetEnvironmentVariableW(L"SPROUTDESK_TEST_OPENER_RECORD", os::fsPath(record).wstring().c_str());
    }
    ~StubOpener() { SetEnvironmentVariableW(L"SPROUTDESK_TEST_OPENER_RECORD", nullptr); }
};
#else
// Puts a directory first on PATH for the test's duration.
class PathPrefix {
public:
    // Changes PATH for the whole process, and so for the server running inside it. With `only`
    // set, dir replaces PATH, which hides any installed opener.
    explicit PathPrefix(const std::string& dir, bool only = false) {
        const char* p = std::getenv("PATH");
        old_ = p ? p : "";
        setenv("PATH", only ? dir.c_str() : (dir + ":" + old_).c_str(), 1);
    }
    ~PathPrefix() { setenv("PATH", old_.c_str(), 1); }

private:
    std::string old_;
};

// An opener first on PATH that writes its argument count and each argument
// on a line.
class StubOpener {
public:
    StubOpener(const std::string& dir, const std::string& record) : path_(dir) {
        const std::string path = dir + "/xdg-open";
        // The script writes to a .tmp name and renames it when complete, so waitForLines never
        // sees half a record. The record's path stands in single quotes and must not contain one
        // itself. The temporary stream closes at the end of the statement, before the file can be
        // run.
        std::ofstream(path) << "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '"
                            << record << ".tmp'\nmv '" << record << ".tmp' '" << record << "'\n";
        fs::permissions(path, fs::perms::owner_all);
    }

private:
    PathPrefix path_;
};
#endif

// The opener may still be running when the request has been answered, so this polls for about 500
// × 10 ms = 5 s. On a timeout the result is empty, which the caller's comparison reports.
std::vector<std::string> waitForLines(const std::string& file) {
    for (int i = 0; i < 500 && !fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

TEST(BackupAPI, ListIsNewestFirstWithSizesAndDigestsOfTheFiles) {
    TestServer s;
    const std::string admin = s.sessionFor("admin");
    const std::string dir = s.server().services().backupDir;
    fs::create_directories(dir);
    // Made before the copy on request, so it gets the lower id and must come second in the list.
    const std::string daily = store::BackupDaily(s.db(), dir);

    const Reply made = s.post("/api/backups", json::object(), admin);
    ASSERT_EQ(made.status, 200) << made.text;
    const std::string name = made.data()["file_name"];
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(sproutdesk_\d{8}_\d{6}\.db)"))) << name;
    EXPECT_EQ(made.data()["size"].get<std::int64_t>(), static_cast<std::int64_t>(fs::file_size(dir + "/" + name)));
    EXPECT_TRUE(std::regex_match(made.data()["created_at"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})")));
    EXPECT_EQ(lastLog(s), (std::vector<std::string>{"用户管理", "备份", name, "手动备份数据库"}));

    // A copy removed by hand stays listed; a soft-deleted index row does not.
    s.db().exec(
        "INSERT INTO backup_index (file_path, size, sha256, created_at, updated_at, is_deleted) "
        "VALUES ('/gone/sproutdesk_old.db', 1, 'x', '2026-01-01 00:00:00', '2026-01-01 00:00:00', 1)");
    fs::remove(daily);

    const Reply list = s.get("/api/backups", admin);
    ASSERT_EQ(list.status, 200);
    EXPECT_EQ(list.data()["total"], 2);
    EXPECT_EQ(list.data()["page"], 1);
    EXPECT_EQ(list.data()["page_size"], 20);
    const json& items = list.data()["list"];
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]["file_name"], name);
    // The digest is computed afresh from the file, which proves that the listed one matches the
    // bytes on disk.
    EXPECT_EQ(items[0]["sha256"], fileSha256(dir + "/" + name));
    EXPECT_EQ(items[0]["size"], made.data()["size"]);
    EXPECT_EQ(items[1]["file_name"], fs::path(daily).filename().string());
    EXPECT_GT(items[0]["id"].get<std::int64_t>(), items[1]["id"].get<std::int64_t>());
    // Checks the exact set of keys, so the index's file_path, which holds the full path, must not
    // show up in the reply.
    std::vector<std::string> keys;
    for (auto it = items[1].begin(); it != items[1].end(); ++it) keys.push_back(it.key());
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"created_at", "file_name", "id", "sha256", "size"}));

    const Reply second = s.get("/api/backups?page=2&page_size=1", admin);
    ASSERT_EQ(second.data()["list"].size(), 1u);
    EXPECT_EQ(second.data()["list"][0]["file_name"], fs::path(daily).filename().string());
}

TEST(BackupAPI, ASecondCopyWithinTheSameSecondIsRefused) {
    TestServer s;
    const std::string admin = s.sessionFor("admin");
    // Names are exact to the second, so both requests must fall into the same one. If the first
    // runs at 10:00:00 and the second at 10:00:01, the names differ, nothing collides, and the
    // round is repeated.
    for (int attempt = 0; attempt < 20; ++attempt) {
        // Start in a second of its own: an earlier attempt's copies named the seconds before it.
        const std::string last = util::formatLocal(util::now(), "%Y%m%d_%H%M%S");
        while (attempt > 0 && util::formatLocal(util::now(), "%Y%m%d_%H%M%S") == last)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::string before = util::formatLocal(util::now(), "%Y%m%d_%H%M%S");
        const Reply first = s.post("/api/backups", json::object(), admin);
        const std::int64_t logs = logCount(s);
        const Reply second = s.post("/api/backups", json::object(), admin);
        if (util::formatLocal(util::now(), "%Y%m%d_%H%M%S") != before) continue;  // a second passed: again
        EXPECT_EQ(first.status, 200);
        EXPECT_EQ(second.status, 500);
        EXPECT_EQ(second.code(), 50000);
        EXPECT_EQ(second.message(), "系统处理失败，请稍后重试");
        EXPECT_EQ(logCount(s), logs);
        return;
    }
    FAIL() << "no two requests within one second";
}

// A database big enough that a copy is seen being written.
void addFiller(TestServer& s) {
    s.db().exec("CREATE TABLE filler (b BLOB)");
    s.db().exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500) "
        "INSERT INTO filler SELECT randomblob(65536) FROM n");  // about 100 MB
}

// Polls 5000 times with 1 ms between looks. The error_code overload gives an empty range while the
// folder does not exist yet, where the plain one would throw.
bool waitForPartial(const std::string& dir) {
    for (int i = 0; i < 5000; ++i) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir, ec))
            if (e.path().filename().string().ends_with(".partial")) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Sorted, since directory order is unspecified. A missing folder gives an empty list, the same as
// an empty one.
std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(BackupAPI, ACopyOnRequestWaitsForTheDailyCopyUnderWay) {
    TestServer s;
    addFiller(s);
    const std::string admin = s.sessionFor("admin");
    const std::string dir = s.server().services().backupDir;
    fs::create_directories(dir);
    std::vector<std::string> errors;
    // The callback fills `errors`, which is read only after stop() has waited for the daily copy
    // to end.
    s.server().backups().startDaily([&](const std::string& e) { errors.push_back(e); });
    // Without this the request could arrive before the daily copy had begun, and there would be
    // nothing to wait for.
    ASSERT_TRUE(waitForPartial(dir));
    const Reply made = s.post("/api/backups", json::object(), admin);
    ASSERT_EQ(made.status, 200) << made.text;
    s.server().backups().stop(std::chrono::seconds(60));
    EXPECT_TRUE(errors.empty());
    const std::string daily = "sproutdesk_" + util::formatLocal(util::now(), "%Y%m%d") + ".db";
    std::vector<std::string> expected{made.data()["file_name"].get<std::string>(), daily};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(filesIn(dir), expected);
    const Reply list = s.get("/api/backups", admin);
    ASSERT_EQ(list.data()["list"].size(), 2u);
    EXPECT_EQ(list.data()["list"][0]["file_name"], made.data()["file_name"]);
    EXPECT_EQ(list.data()["list"][1]["file_name"], daily);
}

TEST(BackupAPI, ShutdownStopsACopyOnRequestAndLeavesNothing) {
    TestServer s;
    addFiller(s);
    const std::string admin = s.sessionFor("admin");
    const std::string dir = s.server().services().backupDir;
    // Written by the request thread, so it may be read only after join().
    Reply made;
    std::thread request([&] { made = s.post("/api/backups", json::object(), admin); });
    // Kept in a variable and asserted after join(): a failed ASSERT returns at once, and
    // destroying a thread that is still joinable ends the whole process.
    const bool seen = waitForPartial(dir);
    // A wait of zero gives the copy no time to finish; it has to be broken off.
    s.server().backups().stop(std::chrono::milliseconds(0));
    request.join();
    ASSERT_TRUE(seen) << "the copy was never seen being written";
    EXPECT_EQ(made.status, 500);
    EXPECT_EQ(made.code(), 50000);
    EXPECT_TRUE(filesIn(dir).empty());
    EXPECT_EQ(s.db().queryInt("SELECT COUNT(*) FROM backup_index"), 0);
    EXPECT_EQ(logCount(s), 0);
}

TEST(BackupAPI, OpenDirStartsTheOpenerOnTheFolderAsOneArgument) {
    TestServer s;
    const std::string admin = s.sessionFor("admin");
    TempDir bin;
    const std::string record = bin.file("args");
    StubOpener opener(bin.path(), record);
    // A folder name with spaces, quotes and shell syntax. Were it passed through a shell, `touch
    // pwned` would run and leave a file, which is looked for below in both the data directory and
    // the working directory.
    const std::string dir = s.dataDir() + "/备份 a; touch pwned; 'b' $(x)";
    s.server().services().backupDir = dir;

    const Reply meta = s.get("/api/backups/meta", admin);
    EXPECT_EQ(meta.status, 200);
    EXPECT_EQ(meta.data()["backup_dir"], dir);

    const Reply open = s.post("/api/backups/open-dir", json::object(), admin);
    ASSERT_EQ(open.status, 200) << open.text;
    EXPECT_EQ(open.data()["backup_dir"], dir);
    EXPECT_TRUE(os::isDirectory(dir));
#ifndef _WIN32
    // The mask can only be read by setting it, so it is set to 0 and put back at once. A mask of
    // 027 makes the expected mode 0755 & ~027 = 0750.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms(0755 & ~mask));
#endif
    // The first line is the argument count: "1" proves that the path was not split at its spaces.
    EXPECT_EQ(waitForLines(record), (std::vector<std::string>{"1", dir}));
    EXPECT_FALSE(fs::exists(s.dataDir() + "/pwned"));
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_EQ(logCount(s), 0);
}

TEST(BackupAPI, OpenDirWithoutAnOpenerOrFolderIsAServerError) {
    TestServer s;
    const std::string admin = s.sessionFor("admin");
#ifndef _WIN32  // Windows always has its explorer.exe
    {
        TempDir empty;
        // PATH is restored when the enclosing block ends, so the second failure has only the
        // folder as its cause.
        PathPrefix path(empty.path(), true);
        const auto start = std::chrono::steady_clock::now();
        const Reply r = s.post("/api/backups/open-dir", json::object(), admin);
        // A missing opener has to be reported promptly, not found out by waiting for a timeout.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_EQ(r.status, 500);
        EXPECT_EQ(r.code(), 50000);
        EXPECT_EQ(r.message(), "系统处理失败，请稍后重试");
    }
#endif
    // A file where the folder should be.
    std::ofstream(s.dataDir() + "/blocker") << "x";
    // The parent is a regular file, so creating the folder fails whatever rights the test runs
    // with.
    s.server().services().backupDir = s.dataDir() + "/blocker/backups";
    const Reply r = s.post("/api/backups/open-dir", json::object(), admin);
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.code(), 50000);
}

TEST(BackupAPI, TeachersAreRefused) {
    TestServer s;
    addTeacher(s, "teacher1", addClass(s, "太阳班"));
    const std::string teacher = s.sessionFor("teacher1");
    const std::pair<const char*, const char*> routes[] = {{"GET", "/api/backups"},
                                                          {"POST", "/api/backups"},
                                                          {"GET", "/api/backups/meta"},
                                                          {"POST", "/api/backups/open-dir"}};
    for (const auto& [method, path] : routes) {
        const Reply r = std::string(method) == "GET" ? s.get(path, teacher) : s.post(path, json::object(), teacher);
        EXPECT_EQ(r.status, 403) << path;
        EXPECT_EQ(r.message(), "当前账号无权限执行该操作") << path;
    }
    // Making a copy or opening the folder would have created the directory, so its absence shows
    // that the refusals came before any work.
    EXPECT_FALSE(fs::exists(s.server().services().backupDir));
}

}  // namespace
}  // namespace sd::test
