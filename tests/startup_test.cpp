// The headless program end to end: data directories, fatal stops with their
// messages and statuses, the port rule, the day's backup, graceful shutdown.
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "store/database.h"
#include "store/store.h"
#include "support/process.h"
#include "support/raw_connection.h"
#include "support/test_server.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace sd::test {
namespace {

// Owns the running program. An empty baseURL means that no address line came, so tests check it
// before they ask portOf for a port.
struct Started {
    std::unique_ptr<Process> process;
    std::string baseURL;
};

// Takes the line the program prints as its address, waiting up to 20 seconds. A missing line is no
// failure here: it leaves baseURL empty and the process at hand, so the caller can still show its
// stderr.
Started startServer(std::map<std::string, std::string> env) {
    Started s;
    s.process = std::make_unique<Process>(serverProgram(), env);
    auto line = s.process->readLine(20s);
    s.baseURL = line.value_or("");
    return s;
}

// Asks for a graceful stop and gives the exit status. A program still running after 10 seconds
// gives -1, so comparing with 0 catches a hang as well as a bad exit.
int stopServer(Started& s) {
    s.process->signal(SIGTERM);
    return s.process->wait(10s).value_or(-1);
}

// The day's copy is written beside the first requests, and a program stopped
// before it is done (the shutdown waits for it only briefly) takes it at its
// next start instead. Tests about the starts after it wait for it to land.
void waitForDailyCopy(const std::string& backupDir) {
    for (auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;) {
        std::error_code ec;
        // With the error code given, a folder that is not there yet yields an empty loop instead
        // of an exception, and the polling goes on.
        for (const auto& e : fs::directory_iterator(backupDir, ec)) {
            if (e.path().filename().string().starts_with("sproutdesk_")) return;
        }
        std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "no daily copy in " << backupDir;
}

int portOf(const std::string& url) { return std::stoi(url.substr(url.rfind(':') + 1)); }

// Flattens a result to one string, "|" after each value and a newline after each row, so that
// whole tables compare with a single ==. It opens a connection of its own; the tests call it while
// the program is stopped.
std::string rowsOf(const std::string& dbPath, const std::string& sql) {
    auto db = store::Database::openURI(store::fileURI(dbPath));
    std::string out;
    for (const auto& row : db->query(sql)) {
        for (const auto& v : row.cols) out += v.asText() + "|";
        out += "\n";
    }
    return out;
}

TEST(Startup, CreatesTheDataDirectoryAndServesTheApp) {
    TempDir home;
    // Neither level exists yet and the name holds a blank: the start has to create the parents too
    // and use the path unsplit.
    const std::string dataDir = home.file("nested/new dir");
    auto env = baseEnv(home.path());
    env["SPROUTDESK_DATA_DIR"] = dataDir;
    Started s = startServer(env);
    // The port may vary, so only its form is checked. The ASSERT also keeps portOf below from a
    // line it cannot parse.
    ASSERT_TRUE(std::regex_match(s.baseURL, std::regex(R"(http://127\.0\.0\.1:\d+)"))) << s.baseURL;
    for (const char* sub : {"data/sproutdesk.db", "backups", "exports"})
        EXPECT_TRUE(fs::exists(dataDir + "/" + sub)) << sub;

    httplib::Client c("127.0.0.1", portOf(s.baseURL));
    auto page = c.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("芽园台 Sproutdesk"), std::string::npos);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(page->get_header_value("Content-Security-Policy"), "frame-ancestors 'none'");
    auto health = c.Get("/api/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);

    // The build's compressed forms go to clients that take them; the client
    // here unpacks them again.
#ifdef _WIN32
    const char* codings[] = {"gzip", "identity"};  // the client here has no brotli
#else
    const char* codings[] = {"br", "gzip", "identity"};
#endif
    for (const char* coding : codings) {
        auto packed = c.Get("/", {{"Accept-Encoding", coding}});
        ASSERT_TRUE(packed) << coding;
        EXPECT_EQ(packed->status, 200);
        // A missing header reads as an empty string, so for "identity" this asserts that no
        // Content-Encoding is sent.
        EXPECT_EQ(packed->get_header_value("Content-Encoding"), std::string(coding) == "identity" ? "" : coding);
        // Expected for the uncompressed answer as well: a cache that stored it must know that
        // other clients may get another form.
        EXPECT_EQ(packed->get_header_value("Vary"), "Accept-Encoding");
        EXPECT_EQ(packed->get_header_value("Content-Type"), "text/html; charset=utf-8");
        EXPECT_EQ(packed->body, page->body) << coding;
    }
    EXPECT_EQ(stopServer(s), 0);
}

TEST(Startup, EmptyDataDirVariableMeansTheDefault) {
    TempDir home;
    auto env = baseEnv(home.path());
    // Set but empty, which is not the same as unset: the program must not take "" as a path, but
    // fall back to the default under the home given above.
    env["SPROUTDESK_DATA_DIR"] = "";
#ifdef _WIN32
    env["APPDATA"] = home.path();
    const std::string expected = home.file("Sproutdesk/data/sproutdesk.db");
#else
    const std::string expected = home.file(".config/Sproutdesk/data/sproutdesk.db");
#endif
    Started s = startServer(env);
    ASSERT_FALSE(s.baseURL.empty()) << s.process->stderrText();
    EXPECT_TRUE(fs::exists(expected));
    EXPECT_EQ(stopServer(s), 0);
}

TEST(Startup, DataThatIsAPlainFileIsFatal) {
    TempDir dir;
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // program starts.
    std::ofstream(dir.file("data")) << "not a directory";
    auto env = baseEnv(dir.path());
    env["SPROUTDESK_DATA_DIR"] = dir.path();
    // Started directly and not through startServer: no address is expected, only an exit with
    // status 1.
    Process p(serverProgram(), env);
    EXPECT_EQ(p.wait(10s), 1);
    const std::string err = p.stderrText();
    // The time differs from run to run, so the pattern fixes its shape and the message up to the
    // colon, and leaves the cause after it open.
    EXPECT_TRUE(std::regex_search(err, std::regex(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d 初始化数据目录失败: )"))) << err;
    // The failed start must stop before it makes the sibling folders.
    EXPECT_FALSE(fs::exists(dir.file("backups")));
    EXPECT_FALSE(fs::exists(dir.file("exports")));
}

TEST(Startup, AFileThatIsNotADatabaseIsFatal) {
    TempDir dir;
    fs::create_directories(dir.file("data"));
    // Filled with text because SQLite takes a file of zero bytes as a new, empty database; these
    // bytes lack its header and are refused.
    std::ofstream(dir.file("data/sproutdesk.db")) << std::string(4096, 'x');
    auto env = baseEnv(dir.path());
    env["SPROUTDESK_DATA_DIR"] = dir.path();
    Process p(serverProgram(), env);
    EXPECT_EQ(p.wait(10s), 1);
    EXPECT_NE(p.stderrText().find(" 初始化数据库失败: "), std::string::npos);
}

TEST(Startup, TakenPortGivesAnotherOne) {
    // Still not held after the wait means a long-lived program has it: taken either way.
    PortHolder holder(19701);
    TempDir dir;
    auto env = baseEnv(dir.path());
    env["SPROUTDESK_DATA_DIR"] = dir.path();
    Started s = startServer(env);
    ASSERT_FALSE(s.baseURL.empty());
    // A different port must be announced, and the health request below shows that the program
    // really answers there.
    EXPECT_NE(portOf(s.baseURL), 19701);
    httplib::Client c("127.0.0.1", portOf(s.baseURL));
    auto r = c.Get("/api/health");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(stopServer(s), 0);
}

TEST(Startup, SecondStartOnTheSameDayChangesNothing) {
    TempDir dir;
    auto env = baseEnv(dir.path());
    env["SPROUTDESK_DATA_DIR"] = dir.path();
    // The leading letter tells the four tables apart, and each SELECT gives five columns, as UNION
    // ALL needs equal counts. Hashes and times are included so that a row written anew shows even
    // when its id and name are the same.
    const std::string everything =
        "SELECT 'u', id, username, password_hash, created_at FROM sys_user UNION ALL "
        "SELECT 'f', id, name, default_amount, created_at FROM fee_item UNION ALL "
        "SELECT 'c', key, value, group_name, updated_at FROM sys_config UNION ALL "
        "SELECT 'b', id, file_path, sha256, created_at FROM backup_index";

    Started first = startServer(env);
    // Without the wait the second start might take the copy, and its new backup_index row would
    // look like an unwanted change.
    waitForDailyCopy(dir.file("backups"));
    ASSERT_EQ(stopServer(first), 0);
    const std::string before = rowsOf(dir.file("data/sproutdesk.db"), everything);
    const auto backups = std::distance(fs::directory_iterator(dir.file("backups")), fs::directory_iterator());
    EXPECT_EQ(backups, 1);

    Started second = startServer(env);
    ASSERT_EQ(stopServer(second), 0);
    EXPECT_EQ(rowsOf(dir.file("data/sproutdesk.db"), everything), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.file("backups")), fs::directory_iterator()), 1);
}

// Files an older program left readable by all: made owner-only at start;
// the folders keep their modes.
TEST(Startup, DatabaseAndBackupsBecomeOwnerOnly) {
    // Set before the first start, because the 0755 expected of the folders depends on the umask
    // under which the program creates them.
    UsualUmask umask;
    TempDir dir;
    auto env = baseEnv(dir.path());
    env["SPROUTDESK_DATA_DIR"] = dir.path();
    Started first = startServer(env);
    waitForDailyCopy(dir.file("backups"));
    ASSERT_EQ(stopServer(first), 0);
    const std::string db = dir.file("data/sproutdesk.db");
    std::vector<std::string> files = {db};
    for (const auto& e : fs::directory_iterator(dir.file("backups"))) files.push_back(e.path().string());
    // Has a backup's name but no database inside, so the modes must be put right without regard to
    // the content.
    const std::string old = dir.file("backups/sproutdesk_20250101.db");
    std::ofstream(old) << "an old copy";
    files.push_back(old);
    ASSERT_EQ(files.size(), 3u);
    // Done while the program is stopped, so only the second start can have narrowed the modes
    // again.
    for (const auto& f : files) fs::permissions(f, fs::perms(0644));

    Started second = startServer(env);
    for (const auto& f : files) EXPECT_EQ(fileMode(f), 0600) << f;
    // Checked before the stop: SQLite removes both files when the last connection closes cleanly.
    for (const char* suffix : {"-wal", "-shm"}) EXPECT_EQ(fileMode(db + suffix), 0600) << suffix;
    for (const char* sub : {"data", "backups", "exports"}) EXPECT_EQ(fileMode(dir.file(sub)), 0755) << sub;
    EXPECT_EQ(stopServer(second), 0);
}

TEST(Startup, AnIdleConnectionDoesNotHoldTheShutdown) {
    TempDir dir;
    auto env = baseEnv(dir.path());
    env["SPROUTDESK_DATA_DIR"] = dir.path();
    Started s = startServer(env);
    ASSERT_FALSE(s.baseURL.empty());
    // An idle keep-alive connection must not hold the shutdown for long.
    httplib::Client c("127.0.0.1", portOf(s.baseURL));
    c.set_keep_alive(true);
    // The client connects with its first request, so this call is what creates the connection that
    // then stays open and idle through the stop.
    ASSERT_TRUE(c.Get("/api/health"));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(stopServer(s), 0);
    // Well below the 10 seconds stopServer allows: a shutdown that waited for the idle client
    // could still exit with 0 and would be caught only here.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 4s);
}

}  // namespace
}  // namespace sd::test
