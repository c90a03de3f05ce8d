// The headless program killed (SIGKILL) while writers are busy, round after
// round on one data directory: after each restart the file passes SQLite's
// integrity check and every write that was answered with code 0 is there.
// The writers create and change classes, children and payments.
// SPROUTDESK_CRASH_ROUNDS asks for more rounds than the default few.
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include "store/database.h"
#include "store/store.h"
#include "support/process.h"
#include "support/school.h"

using namespace std::chrono_literals;

namespace sd::test {
namespace {

constexpr int kWriters = 6;

// One record a writer made, with what the database must hold: the value of
// the last acknowledged change, or that of the one in flight at the kill.
enum class Kind { Class, Child, Payment };

struct Tracked {
    Kind kind = Kind::Class;
    std::int64_t id = 0;
    std::string acked;
    std::optional<std::string> pending;
};

struct Tally {
    std::mutex mu;
    std::vector<Tracked> records;
    std::atomic<int> acknowledged{0};
    std::atomic<int> unexpected{0};  // answered, but not with code 0
    std::string firstUnexpected;
};

class Writer {
public:
    Writer(int port, const std::string& token, std::string tag, unsigned seed)
        : client_("127.0.0.1", port), tag_(std::move(tag)), rng_(seed) {
        client_.set_connection_timeout(2);
        client_.set_read_timeout(10);
        headers_ = {{"Authorization", "Bearer " + token}};
    }

    // Writes until a request goes unanswered (the kill); then hands its records over.
    void run(Tally& tally) {
        for (int i = 0; step(tally, i); ++i) {
        }
        std::lock_guard lock(tally.mu);
        tally.records.insert(tally.records.end(), mine_.begin(), mine_.end());
    }

private:
    // The reply's data when answered with code 0; answered says whether a reply came at all.
    std::optional<json> send(const std::string& method, const std::string& path, const json& body, Tally& tally,
                             bool& answered) {
        httplib::Result r = method == "POST"  ? client_.Post(path, headers_, body.dump(), "application/json")
                            : method == "PUT" ? client_.Put(path, headers_, body.dump(), "application/json")
                                              : client_.Delete(path, headers_);
        answered = static_cast<bool>(r);
        if (!r) return std::nullopt;
        json reply = json::parse(r->body, nullptr, false);
        if (r->status == 200 && reply.is_object() && reply.value("code", -1) == 0) {
            ++tally.acknowledged;
            return reply.contains("data") ? reply["data"] : json();
        }
        std::lock_guard lock(tally.mu);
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
                mine_.push_back({Kind::Class, (*data)["id"].get<std::int64_t>(), "30", {}});
            }
            return answered;
        }
        const std::int64_t classID = mine_[classes_.back()].id;
        switch (std::uniform_int_distribution<int>(0, 7)(rng_)) {
            case 0:
            case 1:
            case 2: {
                json body = validChild(classID);
                body["name"] = "童" + name;
                if (auto data = send("POST", "/api/children", body, tally, answered)) {
                    children_.push_back(mine_.size());
                    mine_.push_back({Kind::Child, (*data)["id"].get<std::int64_t>(), "", {}});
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
                if (children_.empty()) return true;
                const std::size_t at = children_[std::uniform_int_distribution<std::size_t>(0, children_.size() - 1)(rng_)];
                const std::string path = "/api/children/" + std::to_string(mine_[at].id);
                if (mine_[at].acked == "deleted") return true;
                if (i % 5 == 0) return change(at, "deleted", "DELETE", path, nullptr, tally);
                json body = validChild(classID);
                body["name"] = "童" + name;
                body["remark"] = "改" + name;
                return change(at, "改" + name, "PUT", path, body, tally);
            }
            default: {
                if (children_.empty()) return true;
                if (!payments_.empty() && i % 3 == 0) {
                    const std::size_t at = payments_.back();
                    if (mine_[at].acked == "void") return true;
                    return change(at, "void", "POST", "/api/payments/" + std::to_string(mine_[at].id) + "/void",
                                  json{{"reason", "重复登记" + name}}, tally);
                }
                // A child of this writer's that is not deleted pays.
                auto payer = std::find_if(children_.rbegin(), children_.rend(),
                                          [&](std::size_t k) { return mine_[k].acked != "deleted"; });
                if (payer == children_.rend()) return true;
                const std::string today = daysFromToday(0);
                json body{{"child_id", mine_[*payer].id}, {"item_id", 1}, {"period", today.substr(0, 7)},
                          {"amount", 180000}, {"method", "现金"}, {"paid_at", today}, {"remark", name}};
                if (auto data = send("POST", "/api/payments", body, tally, answered)) {
                    payments_.push_back(mine_.size());
                    mine_.push_back({Kind::Payment, (*data)["id"].get<std::int64_t>(), "valid", {}});
                }
                return answered;
            }
        }
    }

    bool change(std::size_t at, const std::string& value, const std::string& method, const std::string& path,
                const json& body, Tally& tally) {
        bool answered = false;
        mine_[at].pending = value;
        if (send(method, path, body, tally, answered)) mine_[at].acked = value;
        if (answered) mine_[at].pending.reset();
        return answered;
    }

    httplib::Client client_;
    httplib::Headers headers_;
    std::string tag_;
    std::mt19937 rng_;
    std::vector<Tracked> mine_;
    std::vector<std::size_t> classes_, children_, payments_;  // indexes into mine_
};

struct Running {
    std::unique_ptr<Process> process;
    int port = 0;
};

Running start(const std::map<std::string, std::string>& env) {
    Running r;
    r.process = std::make_unique<Process>(SPROUTDESK_SERVER_BIN, env);
    const std::string url = r.process->readLine(30s).value_or("");
    if (url.rfind("http://127.0.0.1:", 0) == 0) r.port = std::stoi(url.substr(url.rfind(':') + 1));
    return r;
}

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
    if (t.kind == Kind::Payment) {
        auto row = db.queryOne("SELECT void FROM payment WHERE id = ? AND is_deleted = 0", {t.id});
        return !row ? "missing" : row->integer(0) ? "void" : "valid";
    }
    auto row = db.queryOne("SELECT is_deleted, remark FROM child WHERE id = ?", {t.id});
    if (!row) return "missing";
    return row->integer(0) ? "deleted" : row->text(1);
}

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

        const int before = tally.acknowledged;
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
        std::printf("crash round %d: %d writes acknowledged before the kill (%d in all)\n", round,
                    tally.acknowledged - before, tally.acknowledged.load());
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
}

}  // namespace
}  // namespace sd::test
