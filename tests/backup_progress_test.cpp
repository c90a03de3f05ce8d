// How far a copy or a restore has got, asked for while it runs: always
// answered while it runs (a restore holds every other request), in stage order,
// never going back, ending at 100; the principal's alone.
#include <cstdio>
#include <filesystem>
#include <thread>

#include "store/backup.h"
#include "support/school.h"

namespace fs = std::filesystem;

namespace sd::test {
namespace {

using Clock = std::chrono::steady_clock;

struct Seen {
    long ms;  // the answer's round trip
    bool running;
    std::string kind, stage;
    int percent;
};

// Asks for the progress every few milliseconds, on a connection of its own,
// while work() runs; returns what it saw, the answers before the start of
// the work and after its end left out.
std::vector<Seen> follow(TestServer& s, const std::string& token, const std::function<void()>& work) {
    std::atomic<bool> finished{false};
    std::vector<Seen> seen;
    std::thread poller([&] {
        httplib::Client cli("127.0.0.1", s.port());
        cli.set_read_timeout(30);
        while (!finished) {
            const auto t0 = Clock::now();
            auto r = cli.Get("/api/backups/progress", {{"Authorization", "Bearer " + token}});
            const long ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
            if (!r || r->status != 200) {
                // Once a restore has ended, its sessions are gone with it:
                // kept as a mark, which only answers after the job may follow.
                seen.push_back({ms, false, "", "http " + std::to_string(r ? r->status : 0), -1});
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            const json d = json::parse(r->body)["data"];
            if (d["running"]) seen.push_back({ms, true, d["kind"], d["stage"], d["percent"]});
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    work();
    finished = true;
    poller.join();
    return seen;
}

// The stages in the order seen, each once.
std::vector<std::string> stagesOf(const std::vector<Seen>& seen) {
    std::vector<std::string> out;
    for (const auto& s : seen)
        if (out.empty() || out.back() != s.stage) out.push_back(s.stage);
    return out;
}

void expectSteady(std::vector<Seen> seen, const std::string& kind) {
    while (!seen.empty() && seen.back().stage == "http 401") seen.pop_back();
    ASSERT_GT(seen.size(), 5u) << "too few answers while it ran";
    int last = 0, moves = 0;
    long slowest = 0;
    for (const auto& s : seen) {
        EXPECT_TRUE(s.running) << s.stage;
        EXPECT_EQ(s.kind, kind);
        EXPECT_GE(s.percent, last) << s.stage;
        moves += s.percent > last;
        last = std::max(last, s.percent);
        slowest = std::max(slowest, s.ms);
    }
    std::printf("%s: %zu answers while it ran, the slowest in %ld ms, %d moves of the percent\n", kind.c_str(),
                seen.size(), slowest, moves);
    EXPECT_GT(moves, 3) << "the percent hardly moved";
}

struct Progress : ::testing::Test {
    TestServer s;
    std::string admin = s.sessionFor("admin");

    json progress(const std::string& token) { return s.get("/api/backups/progress", token).data(); }

    // A few hundred megabytes, quickly: a copy and a restore take seconds.
    void fill() {
        s.db().exec("CREATE TABLE filler (b BLOB)");
        s.db().exec(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000) "
            "INSERT INTO filler SELECT zeroblob(65536) FROM n");
    }
};

TEST_F(Progress, IdleAndAccess) {
    EXPECT_EQ(progress(admin), (json{{"running", false}, {"kind", ""}, {"stage", ""}, {"percent", 0}}));
    addTeacher(s, "teacher1", addClass(s, "太阳班"));
    const Reply teacher = s.get("/api/backups/progress", s.sessionFor("teacher1"));
    EXPECT_EQ(teacher.status, 403);
    EXPECT_EQ(teacher.message(), "当前账号无权限执行该操作");
    EXPECT_EQ(s.get("/api/backups/progress").status, 401);
    EXPECT_EQ(s.get("/api/backups/progress", "not-a-token").status, 401);
}

TEST_F(Progress, ACopyOnRequest) {
    fill();
    Reply made;
    const auto seen = follow(s, admin, [&] { made = s.post("/api/backups", json::object(), admin); });
    ASSERT_EQ(made.status, 200) << made.text;
    expectSteady(seen, "backup");
    EXPECT_EQ(stagesOf(seen), std::vector<std::string>{"复制数据"});
    EXPECT_EQ(progress(admin), (json{{"running", false}, {"kind", "backup"}, {"stage", "复制数据"}, {"percent", 100}}));
}

TEST_F(Progress, ARestore) {
    fill();
    const Reply made = s.post("/api/backups", json::object(), admin);
    ASSERT_EQ(made.status, 200) << made.text;
    const std::int64_t id = s.db().queryInt("SELECT MAX(id) FROM backup_index");
    Reply restored;
    const auto seen = follow(
        s, admin, [&] { restored = s.post("/api/backups/" + std::to_string(id) + "/restore", json::object(), admin); });
    ASSERT_EQ(restored.status, 200) << restored.text;
    expectSteady(seen, "restore");
    // Each stage in order; a short one may fall between two looks.
    auto stages = stagesOf(seen);
    if (!stages.empty() && stages.back() == "http 401") stages.pop_back();
    const std::vector<std::string> order{"校验备份", "保存当前数据", "恢复数据", "整理数据"};
    std::size_t at = 0;
    for (const auto& stage : stages) {
        while (at < order.size() && order[at] != stage) ++at;
        EXPECT_LT(at, order.size()) << stage << " out of order";
    }
    EXPECT_GE(stages.size(), 3u);
    // The sessions ended with the restore: a new login sees how it ended.
    const json end = progress(s.loginAdmin());
    EXPECT_EQ(end, (json{{"running", false}, {"kind", "restore"}, {"stage", "整理数据"}, {"percent", 100}}));
}

}  // namespace
}  // namespace sd::test
