// The headless program killed (SIGKILL) while writers are busy, round after
// round on one data directory: after each restart the file passes SQLite's
// integrity check and every write that was answered with code 0 is there.
// The writers create and change classes, children and payments, save
// morning-check batches and check children in, out and on leave.
// SPROUTDESK_CRASH_ROUNDS asks for more rounds than the default few.
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "store/database.h"
#include "store/store.h"
#include "support/process.h"
#include "support/school.h"

using namespace std::chrono_literals;

namespace sd::test {
namespace {

// Each round starts this many threads, and every one has its own Writer, so the program is killed
// with several requests in flight.
constexpr int kWriters = 6;

// One record a writer made, with what the database must hold: the value of
// the last acknowledged change, or that of the one in flight at the kill.
// A morning check or an attendance row is a child's (id) on a day.
enum class Kind { Class, Child, Payment, Morning, Attendance };

// A record's value is kept as text so that it can be compared with what stored() reads back. A
// class has its capacity, a child its remark or "deleted", a payment "valid" or "void", a morning
// check its temperature or "missing", and an attendance row "none", "in", "out" or "leave " plus
// the type. A new value must be spelled the same in both places.
struct Tracked {
    Kind kind = Kind::Class;
    std::int64_t id = 0;
    // Moves forward only when a change is answered with code 0. After a refused change the old
    // value must still be in the database.
    std::string acked;
    // Set before a change is sent and cleared once a reply comes, so it outlives a writer only for
    // a request that got no answer. Then either value is accepted.
    std::optional<std::string> pending;
    std::string day;
};

struct Tally {
    std::mutex mu;
    std::vector<Tracked> records;
    std::atomic<int> acknowledged{0};
    std::atomic<int> batchRows{0};   // morning checks in acknowledged batches
    std::atomic<int> checkIns{0};    // acknowledged first check-ins
    std::atomic<int> unexpected{0};  // answered, but not with code 0
    std::string firstUnexpected;
};

class Writer {
public:
    Writer(int port, const std::string& token, std::string tag, unsigned seed)
        : client_("127.0.0.1", port), tag_(std::move(tag)), rng_(seed) {
        client_.set_connection_timeout(2);
        // A read that times out counts as unanswered, just like a broken connection, and ends the
        // writer with its change still pending.
        client_.set_read_timeout(10);
        headers_ = {{"Authorization", "Bearer " + token}};
    }

    // Writes until a request goes unanswered (the kill); then hands its records over.
    void run(Tally& tally) {
        for (int i = 0; step(tally, i); ++i) {}
        std::lock_guard lock(tally.mu);
        tally.records.insert(tally.records.end(), mine_.begin(), mine_.end());
    }

private:
    // The reply's data when answered with code 0; answered says whether a reply came at all.
    std::optional<json> send(const std::string& method, const std::string& path, const json& body, Tally& tally,
                             bool& answered) {
        // Anything but POST and PUT is sent as DELETE, which leaves the body out.
        httplib::Result r = method == "POST"  ? client_.Post(path, headers_, body.dump(), "application/json")
                            : method == "PUT" ? client_.Put(path, headers_, body.dump(), "application/json")
                                              : client_.Delete(path, headers_);
        // The result is true as soon as a response arrived, whatever its status. An error reply
        // therefore counts as answered and settles the change.
        answered = static_cast<bool>(r);
        if (!r) return std::nullopt;
        // Exceptions are off, so a body that isn't JSON gives a value that is no object and ends
        // up counted as unexpected.
        json reply = json::parse(r->body, nullptr, false);
        if (r->status == 200 && reply.is_object() && reply.value("code", -1) == 0) {
            ++tally.acknowledged;
            // A success without data returns a null json, not an empty optional, since callers
            // read an empty optional as "not acknowledged".
            return reply.contains("data") ? reply["data"] : json();
        }
        std::lock_guard lock(tally.mu);
        // The counter's old value is 0 for one caller only, so the text stays that of the first
        // unexpected reply.
        if (tally.unexpected++ == 0)
            tally.firstUnexpected = method + " " + path + " → " + std::to_string(r->status) + " " + r->body;
        return std::nullopt;
    }

    bool step(Tally& tally, int i) {
        bool answered = false;
        const std::string name = tag_ + "-" + std::to_string(i);
        if (i % 4 == 0 || classes_.empty()) {
            json body{{"name", "班" + name}, {"type", "小班"}, {"capacity", 30}, {"status", 1}};
            if (auto data = send("POST", "/api/classes", body, tally, answered)) {
                classes_.push_back(mine_.size());
                mine_.push_back({Kind::Class, (*data)["id"].get<std::int64_t>(), "30", {}, ""});
            }
            return answered;
        }
        const std::int64_t classID = mine_[classes_.back()].id;
        // A child, its morning check and its check-in come first, so that even
        // an early kill finds every kind of write made.
        static constexpr int kFirst[] = {0, 0, 8, 10};
        switch (i < 4 ? kFirst[i] : std::uniform_int_distribution<int>(0, 11)(rng_)) {
            case 0:
            case 1:
            case 2: {
                json body = validChild(classID);
                body["name"] = "童" + name;
                if (auto data = send("POST", "/api/children", body, tally, answered)) {
                    children_.push_back({mine_.size(), classID, {}, {}});
                    mine_.push_back({Kind::Child, (*data)["id"].get<std::int64_t>(), "", {}, ""});
                }
                return answered;
            }
            case 3: {
                const int capacity = std::uniform_int_distribution<int>(1, 200)(rng_);
                json body{{"name", "班" + name}, {"type", "中班"}, {"capacity", capacity}, {"status", 1}};
                return change(classes_.back(), std::to_string(capacity), "PUT",
                              "/api/classes/" + std::to_string(classID), body, tally);
            }
            case 4:
            case 5: {
                Kid* kid = anyLiveChild();
                if (!kid) return true;
                const std::string path = "/api/children/" + std::to_string(mine_[kid->record].id);
                // A child with a morning check or an attendance row can't be deleted.
                if (i % 5 == 0 && !kid->morning && !kid->attendance)
                    return change(kid->record, "deleted", "DELETE", path, nullptr, tally);
                json body = validChild(classID);
                body["name"] = "童" + name;
                body["remark"] = "改" + name;
                const bool done = change(kid->record, "改" + name, "PUT", path, body, tally);
                if (mine_[kid->record].acked == "改" + name) kid->classID = classID;
                return done;
            }
            case 6:
            case 7: {
                if (!payments_.empty() && i % 3 == 0) {
                    const std::size_t at = payments_.back();
                    if (mine_[at].acked == "void") return true;
                    return change(at, "void", "POST", "/api/payments/" + std::to_string(mine_[at].id) + "/void",
                                  json{{"reason", "重复登记" + name}}, tally);
                }
                Kid* payer = lastLiveChild();
                if (!payer) return true;
                const std::string today = daysFromToday(0);
                json body{{"child_id", mine_[payer->record].id},
                          {"item_id", 1},
                          {"period", today.substr(0, 7)},
                          {"amount", 180000},
                          {"method", "现金"},
                          {"paid_at", today},
                          {"remark", name}};
                if (auto data = send("POST", "/api/payments", body, tally, answered)) {
                    payments_.push_back(mine_.size());
                    mine_.push_back({Kind::Payment, (*data)["id"].get<std::int64_t>(), "valid", {}, ""});
                }
                return answered;
            }
            case 8:
            case 9: return morningBatch(tally);
            default: return attendance(tally, i);
        }
    }

    // The morning checks of every live child of this writer's in the class
    // of its newest one, saved in one batch; the principal may save a child
    // again, which overwrites the temperature.
    bool morningBatch(Tally& tally) {
        Kid* newest = lastLiveChild();
        if (!newest) return true;
        const std::string day = daysFromToday(0);
        json items = json::array();
        std::vector<std::pair<std::size_t, std::string>> rows;  // record, temperature
        for (Kid& kid : children_) {
            if (kid.classID != newest->classID || mine_[kid.record].acked == "deleted") continue;
            if (!kid.morning) {
                kid.morning = mine_.size();
                mine_.push_back({Kind::Morning, mine_[kid.record].id, "missing", {}, day});
            }
            const std::string temperature = "36." + std::to_string(std::uniform_int_distribution<int>(0, 9)(rng_));
            items.push_back(
                json{{"child_id", mine_[kid.record].id}, {"checked", true}, {"temperature", std::stod(temperature)}});
            rows.emplace_back(*kid.morning, temperature);
            mine_[*kid.morning].pending = temperature;
        }
        bool answered = false;
        const bool acked = static_cast<bool>(send("POST", "/api/morning-checks/batch",
                                                  json{{"date", day}, {"class_id", newest->classID}, {"items", items}},
                                                  tally, answered));
        for (const auto& [at, temperature] : rows) {
            if (acked) mine_[at].acked = temperature;
            if (answered) mine_[at].pending.reset();
        }
        if (acked) tally.batchRows += static_cast<int>(rows.size());
        return answered;
    }

    // A live child goes through today's states: checked in, then out; or on
    // leave (病假, then perhaps 事假).
    bool attendance(Tally& tally, int i) {
        Kid* kid = anyLiveChild();
        if (!kid) return true;
        if (!kid->attendance) {
            kid->attendance = mine_.size();
            mine_.push_back({Kind::Attendance, mine_[kid->record].id, "none", {}, daysFromToday(0)});
        }
        const std::size_t at = *kid->attendance;
        const std::string id = std::to_string(mine_[at].id);
        const std::string& state = mine_[at].acked;
        if (state == "out") return true;
        if (state == "in")
            return change(at, "out", "POST", "/api/attendance/check-out",
                          json{{"child_id", mine_[at].id}, {"pickup_person", "李明"}}, tally);
        if (state == "none" && i % 3 != 2) {
            const bool done =
                change(at, "in", "POST", "/api/attendance/check-in", json{{"child_id", mine_[at].id}}, tally);
            if (mine_[at].acked == "in") ++tally.checkIns;
            return done;
        }
        const std::string type = state == "none" ? "病假" : "事假";
        return change(at, "leave " + type, "POST", "/api/attendance/leave",
                      json{{"child_id", mine_[at].id}, {"leave_type", type}}, tally);
    }

    bool change(std::size_t at, const std::string& value, const std::string& method, const std::string& path,
                const json& body, Tally& tally) {
        bool answered = false;
        // The order matters: the new value is noted before the request leaves, so a kill at any
        // moment after that finds it listed as possible.
        mine_[at].pending = value;
        if (send(method, path, body, tally, answered)) mine_[at].acked = value;
        if (answered) mine_[at].pending.reset();
        return answered;
    }

    httplib::Client client_;
    httplib::Headers headers_;
    std::string tag_;
    std::mt19937 rng_;
    // A child of this writer's, with the class it was last put in and its
    // daily records (indexes into mine_).
    struct Kid {
        // Index into mine_ of the child's own record, which holds its id and tells whether it was
        // deleted.
        std::size_t record = 0;
        std::int64_t classID = 0;
        std::optional<std::size_t> morning, attendance;
    };

    // Draws once and gives null if that child was deleted, even when others live; callers then
    // skip the step. The pointer holds until a child is added to children_.
    Kid* anyLiveChild() {
        if (children_.empty()) return nullptr;
        Kid& kid = children_[std::uniform_int_distribution<std::size_t>(0, children_.size() - 1)(rng_)];
        return mine_[kid.record].acked == "deleted" ? nullptr : &kid;
    }
    Kid* lastLiveChild() {
        auto it = std::find_if(children_.rbegin(), children_.rend(),
                               [&](const Kid& k) { return mine_[k.record].acked != "deleted"; });
        return it == children_.rend() ? nullptr : &*it;
    }

    // Records are only appended, never removed, which keeps the stored indexes valid.
    std::vector<Tracked> mine_;
    std::vector<std::size_t> classes_, payments_;  // indexes into mine_
    std::vector<Kid> children_;
};

struct Running {
    std::unique_ptr<Process> process;
    int port = 0;
};

Running start(const std::map<std::string, std::string>& env) {
    Running r;
    r.process = std::make_unique<Process>(serverProgram(), env);
    const std::string url = r.process->readLine(30s).value_or("");
    if (url.rfind("http://127.0.0.1:", 0) == 0) r.port = std::stoi(url.substr(url.rfind(':') + 1));
    return r;
}

// Returns an empty token for a missing reply, a body that isn't JSON or a code other than 0; the
// test checks for that.
std::string login(int port) {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(10);
    auto r = c.Post("/api/auth/login", json{{"username", "admin"}, {"password", SPROUTDESK_ADMIN_PASSWORD}}.dump(),
                    "application/json");
    if (!r) return "";
    json body = json::parse(r->body, nullptr, false);
    return body.is_object() && body.value("code", -1) == 0 ? body["data"]["token"].get<std::string>() : "";
}

// What the database holds for a tracked record, in the form Tracked keeps.
std::string stored(store::Database& db, const Tracked& t) {
    if (t.kind == Kind::Class) {
        auto row = db.queryOne("SELECT capacity FROM class WHERE id = ? AND is_deleted = 0", {t.id});
        return row ? std::to_string(row->integer(0)) : "missing";
    }
    if (t.kind == Kind::Morning) {
        auto row = db.queryOne(
            "SELECT temperature FROM morning_check WHERE child_id = ? AND check_date = ? AND "
            "is_deleted = 0",
            {t.id, t.day});
        if (!row) return "missing";
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", row->real(0));
        return text;
    }
    if (t.kind == Kind::Attendance) {
        auto row = db.queryOne(
            "SELECT check_in_at, check_out_at, leave_type FROM attendance WHERE child_id = ? AND "
            "att_date = ? AND is_deleted = 0",
            {t.id, t.day});
        if (!row) return "none";
        if (!row->text(2).empty()) return "leave " + row->text(2);
        return row->text(1).empty() ? "in" : "out";
    }
    if (t.kind == Kind::Payment) {
        auto row = db.queryOne("SELECT void FROM payment WHERE id = ? AND is_deleted = 0", {t.id});
        return !row ? "missing" : row->integer(0) ? "void" : "valid";
    }
    auto row = db.queryOne("SELECT is_deleted, remark FROM child WHERE id = ?", {t.id});
    if (!row) return "missing";
    return row->integer(0) ? "deleted" : row->text(1);
}

// Unset, zero, negative or non-numeric text gives three rounds, as atoi returns 0 for text such as
// "abc".
int roundsWanted() {
    const char* v = std::getenv("SPROUTDESK_CRASH_ROUNDS");
    const int n = v ? std::atoi(v) : 0;
    return n > 0 ? n : 3;
}

TEST(CrashSafety, AcknowledgedWritesSurviveAKill) {
    TempDir dir;
    auto env = baseEnv(dir.path());
    env["SPROUTDESK_DATA_DIR"] = dir.path();
    const int rounds = roundsWanted();
    const unsigned seed = std::random_device{}();
    std::printf("crash safety: %d rounds, %d writers, seed %u\n", rounds, kWriters, seed);
    std::mt19937 rng(seed);

    Tally tally;
    for (int round = 1; round <= rounds; ++round) {
        Running server = start(env);
        ASSERT_GT(server.port, 0) << "round " << round << ": " << server.process->stderrText();
        const std::string token = login(server.port);
        ASSERT_FALSE(token.empty()) << "round " << round;

        const int before = tally.acknowledged, rowsBefore = tally.batchRows, checkInsBefore = tally.checkIns;
        std::vector<std::thread> writers;
        for (int w = 0; w < kWriters; ++w) {
            const unsigned writerSeed = rng();
            writers.emplace_back([&, w, writerSeed] {
                Writer(server.port, token, std::to_string(round) + "." + std::to_string(w), writerSeed).run(tally);
            });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(200, 900)(rng)));
        server.process->signal(SIGKILL);
        for (auto& t : writers) t.join();
        server.process->wait(10s);
        std::printf(
            "crash round %d: %d writes acknowledged before the kill (%d in all), among them %d morning "
            "checks in batches and %d check-ins\n",
            round, tally.acknowledged - before, tally.acknowledged.load(), tally.batchRows - rowsBefore,
            tally.checkIns - checkInsBefore);
        std::fflush(stdout);

        // The next start recovers the file; it is checked beside the running program.
        Running again = start(env);
        ASSERT_GT(again.port, 0) << "restart after round " << round << ": " << again.process->stderrText();
        auto db = store::Database::openURI(store::fileURI(dir.file("data/sproutdesk.db")));
        EXPECT_EQ(db->queryOne("PRAGMA integrity_check")->text(0), "ok") << "round " << round;
        int lost = 0;
        for (const Tracked& t : tally.records) {
            const std::string have = stored(*db, t);
            if (have == t.acked || (t.pending && have == *t.pending)) continue;
            if (++lost <= 5)
                ADD_FAILURE() << "record " << static_cast<int>(t.kind) << "/" << t.id << " holds \"" << have
                              << "\", acknowledged \"" << t.acked << "\"";
        }
        EXPECT_EQ(lost, 0) << "round " << round;
        // What was in flight is settled now: the stored value is the one to keep.
        for (Tracked& t : tally.records) {
            t.acked = stored(*db, t);
            t.pending.reset();
        }
        db->close();
        again.process->signal(SIGTERM);
        EXPECT_EQ(again.process->wait(10s), 0);
    }
    EXPECT_EQ(tally.unexpected, 0) << tally.firstUnexpected;
    EXPECT_GT(tally.acknowledged, 0);
    EXPECT_GT(tally.batchRows, 0);
    EXPECT_GT(tally.checkIns, 0);
}

// The names in backups/ other than the listed copies.
std::vector<std::string> unlisted(const std::string& backupDir, int port, const std::string& token) {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(10);
    std::set<std::string> listed;
    if (auto r = c.Get("/api/backups?page_size=100", {{"Authorization", "Bearer " + token}})) {
        const json body = json::parse(r->body, nullptr, false);
        if (body.is_object() && body.contains("data"))
            for (const auto& row : body["data"]["list"]) listed.insert(row["file_name"].get<std::string>());
    }
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(backupDir, ec))
        if (!listed.count(e.path().filename().string())) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Kills the program once a file whose name starts with `prefix` and ends
// with `suffix` appears in dir while `work` runs; false when the work ended first.
bool killWhenSeen(Running& server, const std::string& dir, const std::string& prefix, const std::string& suffix,
                  const std::function<void()>& work) {
    std::atomic<bool> ended{false};
    std::thread t([&] {
        work();
        ended = true;
    });
    bool seen = false;
    while (!seen && !ended) {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(dir, ec))
            if (const std::string name = e.path().filename().string();
                name.starts_with(prefix) && name.ends_with(suffix))
                seen = true;
        if (!seen) std::this_thread::sleep_for(200us);
    }
    if (seen) server.process->signal(SIGKILL);
    t.join();
    server.process->wait(10s);
    return seen;
}

// A kill while a copy or a restore is written leaves its hidden files in
// backups/ (the partial file, SQLite's journal beside it); the next start
// removes them, and nothing stays there but the listed copies.
TEST(CrashSafety, AKillDuringACopyOrARestoreLeavesOnlyListedCopies) {
    TempDir dir;
    auto env = baseEnv(dir.path());
    env["SPROUTDESK_DATA_DIR"] = dir.path();
    const std::string backups = dir.file("backups");
    {
        Running first = start(env);
        ASSERT_GT(first.port, 0) << first.process->stderrText();
        first.process->signal(SIGTERM);
        ASSERT_EQ(first.process->wait(30s), 0);
    }
    {
        // Enough content that a copy and a restore take a while.
        auto db = store::Database::openURI(store::fileURI(dir.file("data/sproutdesk.db")));
        db->exec("CREATE TABLE filler (b BLOB)");
        db->exec(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
            "INSERT INTO filler SELECT randomblob(65536) FROM n");
        db->exec(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50000) "
            "INSERT INTO sys_log (user_id, username, module, action, target, detail, created_at) "
            "SELECT 1, 'admin', '幼儿管理', '新增', 'x' || i, '记录', '2025-01-01 08:00:00' FROM n");
        db->close();
    }
    auto settle = [&](Running& server, const std::string& token, const std::string& what) {
        std::vector<std::string> left;
        for (int i = 0; i < 300; ++i) {
            left = unlisted(backups, server.port, token);
            if (left.empty()) return;
            std::this_thread::sleep_for(100ms);
        }
        for (const auto& name : left) ADD_FAILURE() << what << ": left in backups/: " << name;
    };

    Running server = start(env);
    ASSERT_GT(server.port, 0) << server.process->stderrText();
    std::string token = login(server.port);
    settle(server, token, "the daily copy");
    const auto post = [&](const std::string& path) {
        return [&, path] {
            httplib::Client c("127.0.0.1", server.port);
            c.set_read_timeout(60);
            c.Post(path, {{"Authorization", "Bearer " + token}}, "{}", "application/json");
        };
    };
    post("/api/backups")();           // a complete copy of the whole content, to restore below
    std::this_thread::sleep_for(1s);  // a copy on request is named by the second
    EXPECT_TRUE(killWhenSeen(server, backups, ".sproutdesk_", ".partial-journal", post("/api/backups")))
        << "the copy ended first";

    server = start(env);
    ASSERT_GT(server.port, 0) << server.process->stderrText();
    token = login(server.port);
    settle(server, token, "after a kill during a copy");
    EXPECT_TRUE(
        killWhenSeen(server, backups, ".sproutdesk_restore.", ".partial-journal", post("/api/backups/2/restore")))
        << "the restore ended first";

    server = start(env);
    ASSERT_GT(server.port, 0) << server.process->stderrText();
    token = login(server.port);
    settle(server, token, "after a kill during a restore");
    server.process->signal(SIGTERM);
    EXPECT_EQ(server.process->wait(30s), 0);
}

}  // namespace
}  // namespace sd::test
