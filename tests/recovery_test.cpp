// A data file that cannot be used at a start: each kind of damage told apart
// on real damaged files, the copies that may replace it, the recovery
// page's endpoints up to the normal API after a restore, and the background
// check of pages a start never reads.
#include <filesystem>
#include <fstream>
#include <thread>

#include "api/recovery_server.h"
#include "store/backup.h"
#include "store/file_check.h"
#include "store/store.h"
#include "support/installation.h"
#include "util/crypto.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace sd::test {
namespace {

using store::FileProblem;

// The page of a table or index, as the file's schema names it.
std::int64_t rootPage(const std::string& db, const std::string& name) {
    auto conn = store::Database::openReadOnly(store::fileURI(db));
    return conn->queryInt("SELECT rootpage FROM sqlite_master WHERE name = ?", {name});
}

TEST(FileCheck, TellsEachKindOfDamageApart) {
    struct Case {
        const char* what;
        std::function<void(Installation&)> damage;
        FileProblem expected;
    };
    const std::vector<Case> cases{
        {"sound", [](Installation&) {}, FileProblem::None},
        {"missing beside copies", [](Installation& in) { fs::remove(in.db); }, FileProblem::Missing},
        {"missing, no copies", [](Installation& in) { fs::remove(in.db), fs::remove_all(in.backups); },
         FileProblem::None},
        {"empty beside copies", [](Installation& in) { fs::resize_file(in.db, 0); }, FileProblem::Empty},
        {"empty, no copies", [](Installation& in) { fs::resize_file(in.db, 0), fs::remove_all(in.backups); },
         FileProblem::None},
        {"zeroed header", [](Installation& in) { overwrite(in.db, 0, std::string(100, '\0')); },
         FileProblem::NotADatabase},
        {"garbled header", [](Installation& in) { overwrite(in.db, 0, "MZ not a database"); },
         FileProblem::NotADatabase},
        {"truncated", [](Installation& in) { fs::resize_file(in.db, fs::file_size(in.db) / 2); },
         FileProblem::Truncated},
        {"cut inside the header", [](Installation& in) { fs::resize_file(in.db, 10); }, FileProblem::Truncated},
        // The schema's page: every start reads it.
        {"flipped bytes in the schema page", [](Installation& in) { overwrite(in.db, 100, std::string(8, '\xff')); },
         FileProblem::Damaged},
    };
    const Installation model;
    for (const auto& c : cases) {
        Installation in(model);
        c.damage(in);
        const auto opened = store::openDataFile(in.db, in.backups, store::schemaScript());
        EXPECT_EQ(opened.check.problem, c.expected) << c.what << ": " << opened.check.detail;
        EXPECT_EQ(opened.db != nullptr, c.expected == FileProblem::None) << c.what;
        EXPECT_EQ(store::describe(c.expected).empty(), c.expected == FileProblem::None) << c.what;
    }
}

TEST(FileCheck, ListsTheSoundCopiesNewestFirst) {
    Installation in;
    auto copies = store::soundCopies(in.db, in.backups);
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0].name, in.manual);
    EXPECT_EQ(copies[1].name, in.daily);
    EXPECT_EQ(copies[0].sha256, util::fileSHA256(in.copy(in.manual)));

    // The data file unreadable: the newest copy is recorded nowhere else and
    // is judged by its integrity check; the older one by the newer's record.
    overwrite(in.db, 0, std::string(100, '\0'));
    copies = store::soundCopies(in.db, in.backups);
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0].sha256, "");
    EXPECT_EQ(copies[1].sha256, util::fileSHA256(in.copy(in.daily)));

    // A copy changed after it was recorded is never offered; nor is one that
    // is no database.
    overwrite(in.copy(in.daily), 2000, "changed");
    std::ofstream(in.copy("sproutdesk_20200101.db")) << "not a database";
    copies = store::soundCopies(in.db, in.backups);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].name, in.manual);
}

// The recovery page's server on a free port, handing over to a normal
// server as the program's start-up does.
struct RecoveryPage : ::testing::Test {
    Installation in;
    std::unique_ptr<store::Database> db;
    std::unique_ptr<api::Server> live;
    std::unique_ptr<api::RecoveryServer> page;
    std::unique_ptr<httplib::Client> client;
    std::string damagedBytes;

    void start() {
        damagedBytes = readAll(in.db);
        const auto opened = store::openDataFile(in.db, in.backups, store::schemaScript());
        ASSERT_NE(opened.check.problem, FileProblem::None);
        page = std::make_unique<api::RecoveryServer>(
            opened.check, in.db, in.backups, nullptr, [this](int port, store::FileCheck& check) -> api::Server* {
                auto again = store::openDataFile(in.db, in.backups, store::schemaScript());
                if (!again.db) {
                    check = again.check;
                    return nullptr;
                }
                db = std::move(again.db);
                live = api::New(*db, in.backups);
                live->adopt(port);
                return live.get();
            });
        page->Start(0);
        const int port = std::stoi(page->BaseURL().substr(page->BaseURL().rfind(':') + 1));
        client = std::make_unique<httplib::Client>("127.0.0.1", port);
    }
    void TearDown() override {
        if (page) page->Shutdown();
        if (db) db->close();
    }
    Reply call(const std::string& method, const std::string& path, const json& body = nullptr,
               const std::string& token = "") {
        httplib::Headers h;
        if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
        auto r = method == "GET" ? client->Get(path, h) : client->Post(path, h, body.dump(), "application/json");
        Reply reply;
        if (!r) return reply;
        reply.status = r->status;
        reply.text = r->body;
        reply.body = json::parse(r->body, nullptr, false);
        return reply;
    }
    // The state once the copies have been checked.
    Reply settled() {
        for (int i = 0; i < 500; ++i) {
            Reply r = call("GET", "/api/recovery");
            if (r.status != 200 || !r.data()["checking"].get<bool>()) return r;
            std::this_thread::sleep_for(20ms);
        }
        return {};
    }
};

TEST_F(RecoveryPage, ShowsTheProblemAndRestoresACopy) {
    overwrite(in.db, 0, std::string(100, '\0'));
    overwrite(in.copy(in.daily), 2000, "changed");  // fails its recorded digest
    start();

    const Reply state = settled();
    ASSERT_EQ(state.status, 200) << state.text;
    EXPECT_EQ(state.data()["message"], "数据库文件的文件头已损坏，无法识别");
    EXPECT_EQ(state.data()["db_path"], in.db);
    EXPECT_EQ(state.data()["restorable"], true);
    ASSERT_EQ(state.data()["copies"].size(), 1u) << state.text;
    EXPECT_EQ(state.data()["copies"][0]["file_name"], in.manual);

    EXPECT_EQ(call("GET", "/api/health").data()["status"], "recovery");
    EXPECT_EQ(call("GET", "/api/children").status, 503);
    EXPECT_EQ(call("POST", "/api/auth/login", {{"username", "admin"}, {"password", "x"}}).status, 503);
    // Only copies it lists, by name: no path reaches the file system.
    for (const std::string& name : {in.daily, std::string("../data/sproutdesk.db"), std::string("")})
        EXPECT_EQ(call("POST", "/api/recovery/restore", {{"file_name", name}}).status, 404) << name;
    EXPECT_EQ(call("POST", "/api/recovery/restore", json::array()).status, 400);
    EXPECT_EQ(readAll(in.db), damagedBytes);

    const Reply restored = call("POST", "/api/recovery/restore", {{"file_name", in.manual}});
    ASSERT_EQ(restored.status, 200) << restored.text;
    EXPECT_EQ(restored.data()["resumed"], true);
    // The damaged file is kept aside, byte for byte; the copy is in place.
    const std::string aside = in.dir.file("data/" + restored.data()["aside_name"].get<std::string>());
    EXPECT_EQ(readAll(aside), damagedBytes);
    EXPECT_TRUE(aside.find("sproutdesk.db.damaged-") != std::string::npos) << aside;

    // The same address now answers as the normal API, with the copy's content.
    EXPECT_EQ(call("GET", "/api/health").data()["status"], "ok");
    const Reply login =
        call("POST", "/api/auth/login", {{"username", "admin"}, {"password", store::initialAdminPassword()}});
    ASSERT_EQ(login.status, 200) << login.text;
    const Reply children = call("GET", "/api/children", nullptr, login.data()["token"].get<std::string>());
    ASSERT_EQ(children.status, 200) << children.text;
    EXPECT_EQ(children.data()["list"][0]["name"], "李小红");
}

TEST_F(RecoveryPage, ChecksHostAndOrigin) {
    fs::remove(in.db);
    start();
    httplib::Headers foreign{{"Host", "evil.example:80"}};
    auto r = client->Get("/api/recovery", foreign);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403);
    r = client->Post("/api/recovery/restore", {{"Origin", "http://evil.example"}}, R"({"file_name":"x"})",
                     "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403);
    EXPECT_EQ(settled().data()["message"], "找不到数据库文件，但备份目录中有备份");
}

// Damage in a page a start never reads: the check after the day's copy
// finds it, and the principal is told until a copy is restored.
TEST(IntegrityCheck, FindsDamageAStartMissesUntilARestore) {
    TempDir dir;
    const std::string dbPath = dir.file("data/sproutdesk.db");
    {
        TestServer s(dir.path());
        addChild(s, addClass(s, "太阳班"), "李小红");
        fs::create_directories(dir.file("backups"));
        store::BackupDaily(s.db(), dir.file("backups"));
    }
    overwrite(dbPath, (rootPage(dbPath, "child") - 1) * 4096 + 8, std::string(64, '\x7f'));

    TestServer s(dir.path());
    const std::string admin = s.sessionFor("admin");
    EXPECT_EQ(s.get("/api/integrity", admin).data()["damaged"], false);
    s.server().backups().startDaily(nullptr);  // today's copy exists: only the check runs
    s.server().backups().waitDaily();
    EXPECT_EQ(s.get("/api/integrity", admin).data()["damaged"], true);
    EXPECT_EQ(s.get("/api/integrity").status, 401);
    s.addUser("t1", "pass1234", "teacher");
    EXPECT_EQ(s.get("/api/integrity", s.sessionFor("t1")).status, 403);

    nextSecond();
    const Reply restored = s.post("/api/backups/1/restore", json::object(), admin);
    ASSERT_EQ(restored.status, 200) << restored.text;
    // What it replaced is kept, damaged as it was.
    EXPECT_TRUE(fs::exists(dir.file("backups/" + restored.data()["safety_file_name"].get<std::string>())));
    EXPECT_EQ(s.get("/api/integrity", s.sessionFor("admin")).data()["damaged"], false);
}

}  // namespace
}  // namespace sd::test
