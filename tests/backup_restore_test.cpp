// Restoring a listed copy: the checks in order, the safety copy, the content
// replaced on the live writer while the readers go on, every session ended,
// and a database left as it was by any refusal or failure.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "api/logs.h"
#include "api/response.h"
#include "store/backup.h"
#include "store/log_index.h"
#include "store/store.h"
#include "support/school.h"
#include "util/crypto.h"

namespace fs = std::filesystem;

namespace sd::test {
namespace {

// Waits for the next second: a copy on request is named by the second.
void nextSecond() {
    const std::string now = util::formatLocal(util::now(), "%H%M%S");
    while (util::formatLocal(util::now(), "%H%M%S") == now) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

struct Restore : ::testing::Test {
    TestServer s;
    std::string dir = s.server().services().backupDir;
    std::string admin = s.sessionFor("admin");
    std::int64_t classID = addClass(s, "太阳班");
    std::int64_t childID = addChild(s, classID, "李小红");

    // Today's daily copy through the service's own writer, and its index id.
    std::int64_t takeCopy() {
        fs::create_directories(dir);
        store::BackupDaily(s.db(), dir);
        nextSecond();  // the safety copy must not share the second of a copy taken meanwhile
        return s.db().queryInt("SELECT MAX(id) FROM backup_index");
    }
    std::string pathOf(std::int64_t id) {
        return s.db().queryOne("SELECT file_path FROM backup_index WHERE id = ?", {id})->text(0);
    }
    Reply restore(std::int64_t id, const std::string& token) {
        return s.post("/api/backups/" + std::to_string(id) + "/restore", json::object(), token);
    }
    bool childLive() {
        return s.db().queryInt("SELECT COUNT(*) FROM child WHERE id = ? AND is_deleted = 0", {childID}) == 1;
    }
    // Everything but the hidden files that a restore may briefly hold.
    std::vector<std::string> folder() {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The rows a restore would change, as one text.
    std::string content() {
        std::string out;
        for (const char* sql : {"SELECT id, name, is_deleted FROM child ORDER BY id",
                                "SELECT id, module, action, target, detail FROM sys_log ORDER BY id",
                                "SELECT id, file_path, sha256 FROM backup_index ORDER BY id",
                                "SELECT id, username, is_deleted FROM sys_user ORDER BY id"})
            for (const auto& r : s.db().query(sql)) {
                for (const auto& v : r.cols) out += v.asText() + "|";
                out += "\n";
            }
        return out;
    }
    std::vector<std::string> logAt(std::int64_t fromEnd) {
        auto r = s.db().queryOne("SELECT module, action, target, detail FROM sys_log ORDER BY id DESC LIMIT 1 OFFSET ?",
                                 {fromEnd});
        if (!r) return {};
        return {r->text(0), r->text(1), r->text(2), r->text(3)};
    }
};

TEST_F(Restore, BringsBackADeletedChildAndEndsEverySession) {
    const std::int64_t copy = takeCopy();
    const std::string copyName = fs::path(pathOf(copy)).filename().string();
    addTeacher(s, "teacher1", classID);
    const std::string teacher = s.sessionFor("teacher1");
    ASSERT_EQ(s.del("/api/children/" + std::to_string(childID), admin).status, 200);
    EXPECT_TRUE(listIDs(s, "/api/children", admin).empty());  // the readers have the list prepared

    const Reply r = restore(copy, admin);
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.code(), 0);
    EXPECT_EQ(r.data()["file_name"], copyName);
    EXPECT_EQ(r.data()["relogin"], true);
    const std::string safety = r.data()["safety_file_name"];
    EXPECT_TRUE(fs::exists(dir + "/" + safety));

    for (const std::string& token : {admin, teacher}) EXPECT_EQ(s.get("/api/auth/profile", token).status, 401);
    const std::string again = s.loginAdmin();
    EXPECT_EQ(listIDs(s, "/api/children", again), std::vector<std::int64_t>{childID});
    EXPECT_TRUE(childLive());
    // The teacher account came later than the copy: it is gone with it.
    EXPECT_EQ(s.db().queryInt("SELECT COUNT(*) FROM sys_user WHERE username = 'teacher1'"), 0);
    // Newest first: the login just now, the restore, the safety copy.
    EXPECT_EQ(logAt(1), (std::vector<std::string>{"用户管理", "恢复", copyName, "恢复数据库"}));
    EXPECT_EQ(logAt(2), (std::vector<std::string>{"用户管理", "备份", safety, "恢复前自动备份"}));
    EXPECT_EQ(s.db().queryInt("SELECT SUM(live) FROM sys_log_tally"), s.db().queryInt("SELECT COUNT(*) FROM sys_log"));
    EXPECT_EQ(s.db().query("PRAGMA journal_mode").front().text(0), "wal");
    EXPECT_EQ(s.db().query("PRAGMA integrity_check").front().text(0), "ok");

    // The safety copy is listed first, with the copy restored, and brings back what it saved.
    const Reply list = s.get("/api/backups", again);
    ASSERT_EQ(list.data()["list"].size(), 2u);
    EXPECT_EQ(list.data()["list"][0]["file_name"], safety);
    EXPECT_EQ(list.data()["list"][0]["sha256"], util::fileSHA256(dir + "/" + safety));
    EXPECT_EQ(list.data()["list"][1]["file_name"], copyName);
    nextSecond();
    const Reply back = restore(list.data()["list"][0]["id"].get<std::int64_t>(), again);
    ASSERT_EQ(back.status, 200) << back.text;
    EXPECT_FALSE(childLive());
    EXPECT_EQ(s.db().queryInt("SELECT COUNT(*) FROM sys_user WHERE username = 'teacher1'"), 1);
    EXPECT_EQ(s.db().queryInt("SELECT COUNT(*) FROM backup_index"), 3);
    for (const auto& name : folder()) EXPECT_FALSE(name.starts_with(".")) << name;
}

// Each copy that may not be restored is refused before anything is written.
TEST_F(Restore, RefusalsChangeNothing) {
    const std::int64_t copy = takeCopy();
    const std::string path = pathOf(copy);
    addTeacher(s, "teacher1", classID);
    const std::string teacher = s.sessionFor("teacher1");
    auto setDigest = [&](const std::string& file) {
        s.db().exec("UPDATE backup_index SET sha256 = ? WHERE id = ?", {util::fileSHA256(file), copy});
    };
    auto overwrite = [&](std::streamoff at, const std::string& bytes) {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(at);
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    };
    struct Case {
        const char* what;
        std::function<std::int64_t()> prepare;  // the id to restore
        int status;
        const char* message;
        std::string token;
    };
    const std::vector<Case> cases{
        {"a teacher", [&] { return copy; }, 403, "当前账号无权限执行该操作", teacher},
        {"no such id", [&] { return copy + 100; }, 404, "备份文件不存在", admin},
        {"a soft-deleted row",
         [&] {
             s.db().exec("UPDATE backup_index SET is_deleted = 1 WHERE id = ?", {copy});
             return copy;
         },
         404, "备份文件不存在", admin},
        {"a file deleted by hand",
         [&] {
             s.db().exec("UPDATE backup_index SET is_deleted = 0 WHERE id = ?", {copy});
             fs::rename(path, path + ".away");
             return copy;
         },
         404, "备份文件不存在", admin},
        {"changed bytes",
         [&] {
             fs::rename(path + ".away", path);
             overwrite(200, "changed");
             return copy;
         },
         400, "备份文件校验失败，无法恢复", admin},
        {"a damaged page that the index agrees with",
         [&] {
             overwrite(4096 * 2, std::string(4096, '\xff'));
             setDigest(path);
             return copy;
         },
         400, "备份文件校验失败，无法恢复", admin},
        {"not a database",
         [&] {
             std::ofstream(path, std::ios::trunc) << "just text";
             setDigest(path);
             return copy;
         },
         400, "备份文件校验失败，无法恢复", admin},
    };
    for (const auto& c : cases) {
        const std::int64_t id = c.prepare();
        const std::string before = content();
        const auto files = folder();
        const Reply r = restore(id, c.token);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.message(), c.message) << c.what;
        EXPECT_EQ(content(), before) << c.what;
        EXPECT_EQ(folder(), files) << c.what;
        EXPECT_EQ(s.get("/api/auth/profile", admin).status, 200) << c.what;
    }
    EXPECT_EQ(restore(0, admin).status, 404);
    EXPECT_EQ(s.post("/api/backups/abc/restore", json::object(), admin).status, 404);
    for (const char* id : {"+", "%2B", "%20", "-"})
        EXPECT_EQ(
            s.post(std::string("/api/backups/") + id + std::to_string(copy) + "/restore", json::object(), admin).status,
            404)
            << id;
}

// A failure in the middle of the copy into the live database: the content
// stays as it was; only the safety copy, already complete, remains.
TEST_F(Restore, AFailedCopyLeavesTheDatabaseAsItWas) {
    // Enough pages that the copy takes several steps.
    s.db().exec("CREATE TABLE filler (b BLOB)");
    s.db().exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
        "INSERT INTO filler SELECT randomblob(65536) FROM n");
    const std::int64_t copy = takeCopy();
    ASSERT_EQ(s.del("/api/children/" + std::to_string(childID), admin).status, 200);
    int steps = 0;
    s.server().backups().afterRestoreStep = [&] {
        if (++steps == 2) throw store::DatabaseError("disk unplugged");
    };
    const std::string before = content();

    const Reply r = restore(copy, admin);
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.code(), 50000);
    EXPECT_EQ(r.message(), "系统处理失败，请稍后重试");
    EXPECT_EQ(steps, 2);
    EXPECT_FALSE(childLive());
    EXPECT_EQ(s.get("/api/auth/profile", admin).status, 200);
    EXPECT_EQ(s.db().query("PRAGMA integrity_check").front().text(0), "ok");
    // What changed is the safety copy's own record: its index row and log entry.
    EXPECT_EQ(s.db().queryInt("SELECT COUNT(*) FROM backup_index"), 2);
    const std::string safety =
        fs::path(s.db().queryOne("SELECT file_path FROM backup_index ORDER BY id DESC")->text(0)).filename().string();
    EXPECT_EQ(logAt(0), (std::vector<std::string>{"用户管理", "备份", safety, "恢复前自动备份"}));
    s.db().exec("DELETE FROM sys_log WHERE id = (SELECT MAX(id) FROM sys_log)");
    s.db().exec("DELETE FROM backup_index WHERE id = (SELECT MAX(id) FROM backup_index)");
    EXPECT_EQ(content(), before);
    for (const auto& name : folder()) EXPECT_FALSE(name.starts_with(".")) << name;

    // The same restore goes through once the fault is gone.
    s.server().backups().afterRestoreStep = nullptr;
    nextSecond();
    ASSERT_EQ(restore(copy, admin).status, 200);
    EXPECT_TRUE(childLive());
}

// A restore waits for the daily copy under way; the copy, finished meanwhile,
// stays listed after the restore.
TEST_F(Restore, WaitsForTheDailyCopyUnderWay) {
    const std::int64_t copy = takeCopy();
    const std::string daily = pathOf(copy);
    s.db().exec("DELETE FROM backup_index");
    fs::rename(daily, dir + "/sproutdesk_20200101.db");  // an older copy; today's is still to be taken
    s.db().exec(
        "INSERT INTO backup_index (file_path, size, sha256, created_at, updated_at) VALUES (?, ?, ?, '', '')",
        {dir + "/sproutdesk_20200101.db", static_cast<std::int64_t>(fs::file_size(dir + "/sproutdesk_20200101.db")),
         util::fileSHA256(dir + "/sproutdesk_20200101.db")});
    const std::int64_t older = s.db().queryInt("SELECT MAX(id) FROM backup_index");
    s.db().exec("CREATE TABLE filler (b BLOB)");
    s.db().exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500) "
        "INSERT INTO filler SELECT randomblob(65536) FROM n");  // about 100 MB: the copy is seen being written
    std::vector<std::string> errors;
    s.server().backups().startDaily([&](const std::string& e) { errors.push_back(e); });
    bool writing = false;
    for (int i = 0; i < 5000 && !writing; ++i) {
        for (const auto& name : folder()) writing = writing || name.ends_with(".partial");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(writing) << "the daily copy was never seen being written";

    const Reply r = restore(older, admin);
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_TRUE(fs::exists(daily));
    s.server().backups().stop(std::chrono::seconds(60));
    EXPECT_TRUE(errors.empty());
    const std::string again = s.loginAdmin();
    std::vector<std::string> listed;
    const Reply list = s.get("/api/backups", again);
    ASSERT_EQ(list.status, 200) << list.text;
    for (const auto& item : list.data()["list"]) listed.push_back(item["file_name"]);
    EXPECT_EQ(listed, (std::vector<std::string>{r.data()["safety_file_name"], fs::path(daily).filename().string(),
                                                "sproutdesk_20200101.db"}));
    EXPECT_EQ(s.db().queryInt("SELECT COUNT(*) FROM sqlite_master WHERE name = 'filler'"), 0);
}

// A copy holds the records without the log's side structures (a third of a
// file with years of entries); a restore fills them before it goes live. The
// safety copy, taken while requests wait, is the whole file.
TEST_F(Restore, ACopyLeavesTheLogsSideStructuresOutAndTheRestoreFillsThem) {
    s.db().transaction([](store::Executor& tx) {
        for (int i = 0; i < 300; ++i)
            api::writeLogAs(tx, 1, i % 3 ? "admin" : "teacher01", i % 2 ? "登录" : "幼儿档案", "新增",
                            "幼儿" + std::to_string(i % 40), i % 5 ? "登录成功" : "新增幼儿档案");
    });
    ASSERT_TRUE(store::buildLogIndexes(s.db()));
    const std::int64_t copy = takeCopy();
    const std::int64_t entries = s.db().queryInt("SELECT COUNT(*) FROM sys_log");
    {
        auto c = store::Database::openReadOnly(store::fileURI(pathOf(copy)));
        EXPECT_EQ(c->queryInt("SELECT COUNT(*) FROM sys_log"), entries);
        for (const char* table : {"sys_log_tally", "sys_log_day", "sys_log_phrase", "sys_log_pair", "sys_log_use"})
            EXPECT_EQ(c->queryInt(std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
        EXPECT_EQ(c->queryInt("SELECT COUNT(*) FROM sys_log_text WHERE sys_log_text MATCH '登录成功'"), 0);
        EXPECT_EQ(
            c->queryInt("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('idx_log_module', 'idx_log_username')"), 0);
        EXPECT_EQ(c->queryInt("SELECT COUNT(*) FROM sys_config WHERE key IN ('log_text_below', 'log_tally_below', "
                              "'log_use_below') AND CAST(value AS INTEGER) = ?",
                              {c->queryInt("SELECT MAX(id) FROM sys_log")}),
                  3);
        EXPECT_EQ(c->query("PRAGMA integrity_check").front().text(0), "ok");
    }
    const Reply r = restore(copy, admin);
    ASSERT_EQ(r.status, 200) << r.text;
    const store::LogIndexState st = store::logIndexState(s.db());
    EXPECT_TRUE(st.textReady && st.tallyReady && st.useReady && st.moduleIndex && st.usernameIndex);
    const std::int64_t live = s.db().queryInt("SELECT COUNT(*) FROM sys_log WHERE is_deleted = 0");
    EXPECT_EQ(s.db().queryInt("SELECT SUM(live) FROM sys_log_tally"), live);
    EXPECT_EQ(s.db().queryInt("SELECT SUM(as_target) FROM sys_log_use"), live);
    EXPECT_EQ(s.db().queryInt("SELECT COUNT(*) FROM sys_log_pair"), live);
    EXPECT_EQ(s.db().queryInt("SELECT COUNT(*) FROM sys_log_text WHERE sys_log_text MATCH '登录成功'"),
              s.db().queryInt("SELECT COUNT(*) FROM sys_log WHERE detail = '登录成功'"));
    const std::string again = s.loginAdmin();
    const Reply list = s.get("/api/logs?username=admin&keyword=" + std::string("%E5%B9%BC%E5%84%BF1"), again);  // 幼儿1
    ASSERT_EQ(list.status, 200);
    EXPECT_EQ(list.data()["total"], s.db().queryInt("SELECT COUNT(*) FROM sys_log WHERE username LIKE '%admin%' AND "
                                                    "(target LIKE '%幼儿1%' OR detail LIKE '%幼儿1%')"));
    auto safety =
        store::Database::openReadOnly(store::fileURI(dir + "/" + r.data()["safety_file_name"].get<std::string>()));
    EXPECT_GT(safety->queryInt("SELECT COUNT(*) FROM sys_log_pair"), 0);
}

// A copy made before the log's tallies and keyword index existed gets them,
// as a start would give them to an old file, and goes live with them filled.
TEST_F(Restore, AnOlderCopyIsBroughtUpToDate) {
    const std::int64_t copy = takeCopy();
    const std::string path = pathOf(copy);
    {
        auto old = store::Database::openURI(store::fileURI(path));
        for (const char* sql : {"DROP TABLE sys_log_text", "DROP TABLE sys_log_tally",
                                "DELETE FROM sys_config WHERE key IN ('log_text_below', 'log_tally_below')"})
            old->exec(sql);
        old->close();
    }
    s.db().exec("UPDATE backup_index SET sha256 = ? WHERE id = ?", {util::fileSHA256(path), copy});
    ASSERT_EQ(restore(copy, admin).status, 200);
    const std::string again = s.loginAdmin();
    const store::LogIndexState state = store::logIndexState(s.db());
    EXPECT_TRUE(state.textReady && state.tallyReady && state.moduleIndex && state.usernameIndex);
    const Reply logs =
        s.get("/api/logs?keyword=" + std::string("%E6%81%A2%E5%A4%8D%E6%95%B0%E6%8D%AE%E5%BA%93"), again);
    ASSERT_EQ(logs.status, 200);
    ASSERT_EQ(logs.data()["total"], 1);  // "恢复数据库", through the filled index
    EXPECT_EQ(logs.data()["list"][0]["target"], fs::path(path).filename().string());
    EXPECT_EQ(s.db().queryInt("SELECT SUM(live) FROM sys_log_tally"), s.db().queryInt("SELECT COUNT(*) FROM sys_log"));
}

// A request under way when the restore comes completes on the database it
// began with: the restore waits for it. The request reads twice, and between
// the reads gives the restore every chance to finish (it waits for the
// sessions to end, up to a limit).
TEST_F(Restore, ARequestUnderWaySeesOneDatabase) {
    const std::int64_t copy = takeCopy();
    ASSERT_EQ(s.del("/api/children/" + std::to_string(childID), admin).status, 200);
    std::atomic<bool> inside{false};
    s.server().addRoute({"GET", "/test/two-reads", api::Access::Public, [&](api::Context& c) {
                             const auto count = [&] {
                                 return c.db().queryInt("SELECT COUNT(*) FROM child WHERE is_deleted = 0");
                             };
                             const std::int64_t first = count();
                             inside = true;
                             std::int64_t user = 0;
                             for (int i = 0; i < 200 && c.svc.sessions.Get(admin, user); ++i)
                                 std::this_thread::sleep_for(std::chrono::milliseconds(10));
                             api::ok(c, json{{"first", first}, {"second", count()}});
                         }});
    json during;
    std::atomic<bool> answered{false};
    std::thread reader([&] {
        httplib::Client cli("127.0.0.1", s.port());
        if (auto r = cli.Get("/test/two-reads")) during = json::parse(r->body, nullptr, false);
        answered = true;
    });
    while (!inside) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const Reply r = restore(copy, admin);
    const bool answeredFirst = answered;
    reader.join();
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_TRUE(answeredFirst);
    EXPECT_EQ(during["data"]["first"], 0);
    EXPECT_EQ(during["data"]["second"], 0);
    httplib::Client cli("127.0.0.1", s.port());
    auto after = cli.Get("/test/two-reads");
    ASSERT_TRUE(after);
    const json a = json::parse(after->body);
    EXPECT_EQ(a["data"]["first"], 1);
    EXPECT_EQ(a["data"]["second"], 1);
}

// A copy taken within the same second holds the safety copy's name: the
// restore waits for the next second instead of failing.
TEST_F(Restore, ASafetyCopyWaitsForAFreeName) {
    const std::int64_t copy = takeCopy();
    const Reply made = s.post("/api/backups", json::object(), admin);
    ASSERT_EQ(made.status, 200) << made.text;
    const Reply r = restore(copy, admin);
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_NE(r.data()["safety_file_name"], made.data()["file_name"]);
    EXPECT_TRUE(fs::exists(dir + "/" + made.data()["file_name"].get<std::string>()));
}

// Writers add children throughout a restore. Each child answered 200 was
// written either before the restore, and is then in the safety copy, or
// after it, and is then in the live database: none is lost between the two.
TEST_F(Restore, NoAcknowledgedWriteIsLostToARestore) {
    // A copy large enough that the safety copy takes a while.
    s.db().exec("CREATE TABLE filler (b BLOB)");
    s.db().exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
        "INSERT INTO filler SELECT randomblob(65536) FROM n");
    const std::int64_t copy = takeCopy();
    std::atomic<bool> stop{false};
    std::vector<std::vector<std::string>> acknowledged(4);
    std::vector<std::thread> writers;
    for (std::size_t w = 0; w < acknowledged.size(); ++w)
        writers.emplace_back([&, w] {
            httplib::Client cli("127.0.0.1", s.port());  // a connection of its own
            cli.set_read_timeout(60);
            std::string token = admin;
            for (int i = 0; !stop; ++i) {
                json child = validChild(classID);
                child["name"] = "写" + std::to_string(w) + "_" + std::to_string(i);
                const auto r =
                    cli.Post("/api/children", {{"Authorization", "Bearer " + token}}, child.dump(), "application/json");
                if (r && r->status == 200) acknowledged[w].push_back(child["name"]);
                if (r && r->status == 401) token = s.loginAdmin();  // the restore ended every session
            }
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const Reply r = restore(copy, admin);
    // The copy restored holds none of theirs: wait for a few written after it.
    for (int i = 0; i < 2000 && s.db().queryInt("SELECT COUNT(*) FROM child WHERE name LIKE '写%'") < 8; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stop = true;
    for (auto& t : writers) t.join();
    ASSERT_EQ(r.status, 200) << r.text;

    auto names = [](store::Database& db) {
        std::set<std::string> out;
        for (const auto& row : db.query("SELECT name FROM child WHERE is_deleted = 0")) out.insert(row.text(0));
        return out;
    };
    auto saved =
        store::Database::openReadOnly(store::fileURI(dir + "/" + r.data()["safety_file_name"].get<std::string>()));
    const std::set<std::string> before = names(*saved), after = names(s.db());
    std::size_t total = 0, lost = 0, inBefore = 0, inAfter = 0;
    for (const auto& list : acknowledged)
        for (const auto& name : list) {
            ++total;
            inBefore += before.count(name);
            inAfter += after.count(name);
            if (!before.count(name) && !after.count(name)) ++lost;
        }
    EXPECT_EQ(lost, 0u) << "of " << total;
    EXPECT_GT(inBefore, 0u);
    EXPECT_GT(inAfter, 0u);
}

}  // namespace
}  // namespace sd::test
