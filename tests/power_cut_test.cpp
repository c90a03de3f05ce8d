// A power cut while the program writes, through a disk that forgets what was
// not synced (support/power_cut_vfs.h): whatever was answered as saved is
// there when the file is opened again, and the file is sound.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>

#include "store/backup.h"
#include "store/store.h"
#include "support/power_cut_vfs.h"
#include "support/school.h"
#include "util/crypto.h"

namespace fs = std::filesystem;

namespace sd::test {
namespace {

// SD_CUT_SYNCHRONOUS=NORMAL (or OFF) runs the writer with that setting
// instead of the program's, to see what these tests catch.
void writerSetting(TestServer& s) {
    // Without the variable nothing changes and the program's own setting is tested.
    const char* v = std::getenv("SD_CUT_SYNCHRONOUS");
    if (!v) return;
    const std::string mode = v;
    ASSERT_TRUE(mode == "OFF" || mode == "NORMAL" || mode == "FULL") << mode;
    s.db().exec("PRAGMA synchronous = " + mode);
}

// The two lists run in step: children[i] holds the children of classes[i].
struct School {
    std::vector<std::int64_t> classes;
    std::vector<std::vector<std::int64_t>> children;  // by class
};

// Runs before the cut is set, and its rows are not entered as acknowledged. Names stay distinct
// while a class has at most 100 children: child 5 of class 2 is 童205.
School seed(TestServer& s, int classes, int perClass) {
    School out;
    for (int c = 0; c < classes; ++c) {
        out.classes.push_back(addClass(s, "断电班" + std::to_string(c)));
        out.children.emplace_back();
        for (int k = 0; k < perClass; ++k)
            out.children.back().push_back(addChild(s, out.classes.back(), "童" + std::to_string(c * 100 + k)));
    }
    return out;
}

// What was answered as saved.
struct Acknowledged {
    // Guards the lists while the writer threads run. Once they are joined, the lists are read
    // without it.
    std::mutex mu;
    std::vector<std::int64_t> children, payments;
    // These records are looked up by child and day, as their replies are not read for an id.
    std::vector<std::pair<std::int64_t, std::string>> morning, checkIns;  // child, day
};

// One client writing one kind of record until the power is gone.
class Writer {
public:
    // Each thread has a Writer of its own and so its own connection, kept open between requests. A
    // reply that times out counts as not saved, so the long timeout keeps slow answers in the
    // tally.
    Writer(TestServer& s, const std::string& token) : http_("127.0.0.1", s.port()) {
        http_.set_keep_alive(true);
        http_.set_tcp_nodelay(true);
        http_.set_read_timeout(60);
        auth_ = {{"Authorization", "Bearer " + token}};
    }
    // The reply's data when it was answered as saved.
    std::optional<json> post(const std::string& path, const json& body) {
        // A lost reply says nothing about whether the row was written, so it is simply not
        // recorded. The tests ask one thing only: what was answered must be there. Extra rows are
        // allowed.
        auto r = http_.Post(path, auth_, body.dump(), "application/json");
        if (!r || r->status != 200) return std::nullopt;
        // With exceptions off, a broken body parses to a discarded value, which is not an object
        // and ends up as "not saved".
        json reply = json::parse(r->body, nullptr, false);
        if (!reply.is_object() || reply.value("code", -1) != 0) return std::nullopt;
        return reply["data"];
    }

private:
    httplib::Client http_;
    httplib::Headers auth_;
};

// Four clients write different kinds of records at once, so the cut can fall between or inside
// transactions of several sorts. Returns when each has seen the cut or run out of work.
void writeUntilCut(TestServer& s, PowerCutVfs& vfs, const School& school, Acknowledged& ack) {
    const std::string token = s.sessionFor("admin");
    const std::string today = daysFromToday(0);
    std::vector<std::int64_t> everyone;
    for (const auto& kids : school.children) everyone.insert(everyone.end(), kids.begin(), kids.end());
    // Called only after a successful reply has arrived; entering a record earlier would claim a
    // promise the program never made. The generic parameters let one lambda serve lists of ids and
    // lists of pairs.
    auto remember = [&ack](auto& list, auto value) {
        std::lock_guard lock(ack.mu);
        list.push_back(value);
    };
    std::vector<std::thread> writers;
    writers.emplace_back([&] {
        Writer w(s, token);
        // The upper bound ends the loop even if the cut never comes; the caller then reports that
        // instead of hanging.
        for (int i = 0; i < 2000 && !vfs.isCut(); ++i)
            if (auto d = w.post("/api/children", validChild(school.classes[i % school.classes.size()])))
                remember(ack.children, (*d)["id"].get<std::int64_t>());
    });
    writers.emplace_back([&] {
        Writer w(s, token);
        for (int i = 0; i < 2000 && !vfs.isCut(); ++i)
            if (auto d = w.post("/api/payments", json{{"child_id", everyone[i % everyone.size()]},
                                                      {"item_id", 2},
                                                      {"period", today.substr(0, 7)},
                                                      {"amount", 60000},
                                                      {"method", "现金"},
                                                      {"paid_at", today},
                                                      {"remark", "第" + std::to_string(i) + "笔"}}))
                remember(ack.payments, (*d)["id"].get<std::int64_t>());
    });
    // One request covers a whole class, so one answer vouches for all its children at once. With
    // six classes of 30, sixty days make 360 requests.
    writers.emplace_back([&] {
        Writer w(s, token);
        for (int day = 0; day < 60 && !vfs.isCut(); ++day)
            for (std::size_t c = 0; c < school.classes.size() && !vfs.isCut(); ++c) {
                const std::string date = daysFromToday(-day);
                json items = json::array();
                for (std::int64_t id : school.children[c])
                    items.push_back(json{{"child_id", id}, {"checked", true}, {"temperature", 36.6}});
                if (w.post("/api/morning-checks/batch",
                           json{{"date", date}, {"class_id", school.classes[c]}, {"items", items}}))
                    for (std::int64_t id : school.children[c]) remember(ack.morning, std::pair{id, date});
            }
    });
    // One pass over the children, each checked in once. A success whose data carries a message is
    // not entered as a check-in.
    writers.emplace_back([&] {
        Writer w(s, token);
        for (std::size_t i = 0; i < everyone.size() && !vfs.isCut(); ++i)
            if (auto d = w.post("/api/attendance/check-in", json{{"child_id", everyone[i]}});
                d && !d->contains("message"))
                remember(ack.checkIns, std::pair{everyone[i], today});
    });
    // The threads hold references to locals of this function, so they must end before it returns.
    for (auto& t : writers) t.join();
}

// Each comparison adds 1 when the count is not exactly one, so a record found twice is reported
// just like a lost one.
std::int64_t countMissing(store::Database& db, const Acknowledged& ack) {
    std::int64_t missing = 0;
    for (std::int64_t id : ack.children)
        missing += db.queryInt("SELECT COUNT(*) FROM child WHERE id = ? AND is_deleted = 0", {id}) != 1;
    for (std::int64_t id : ack.payments) missing += db.queryInt("SELECT COUNT(*) FROM payment WHERE id = ?", {id}) != 1;
    for (const auto& [id, day] : ack.morning)
        missing +=
            db.queryInt("SELECT COUNT(*) FROM morning_check WHERE child_id = ? AND check_date = ? AND is_deleted = 0",
                        {id, day}) != 1;
    // A row for the day is not enough: the check-in time itself must have survived.
    for (const auto& [id, day] : ack.checkIns)
        missing += db.queryInt(
                       "SELECT COUNT(*) FROM attendance WHERE child_id = ? AND att_date = ? AND is_deleted = 0 "
                       "AND check_in_at <> ''",
                       {id, day}) != 1;
    return missing;
}

// SQLite answers with the single row "ok" for a sound file and with descriptions of the damage
// otherwise.
std::string integrity(store::Database& db) { return db.queryOne("PRAGMA integrity_check")->text(0); }

TEST(PowerCut, AcknowledgedWritesSurvive) {
    PowerCutVfs vfs;
    // A fixed seed repeats the same cut points from run to run, though the threads still
    // interleave differently.
    std::mt19937 rng(20261221);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Declared before the server and the database, so the folder is removed after both are
        // gone.
        TempDir dir;
        Acknowledged ack;
        std::int64_t cutAt = 0;
        {
            TestServer s(dir.path());
            writerSetting(s);
            const School school = seed(s, 6, 30);
            // Somewhere among the first few hundred requests' writes and syncs.
            cutAt = std::uniform_int_distribution<std::int64_t>(50, 3000)(rng);
            // Set after seeding, so the classes and children that the writers refer to are in
            // place first.
            vfs.cutAt(cutAt);
            writeUntilCut(s, vfs, school, ack);
            // Without a cut the round would prove nothing, so it must not pass quietly.
            ASSERT_TRUE(vfs.isCut()) << "every request was answered before the cut at " << cutAt;
        }
        // The server is gone by now. The disk must work again before the file is opened, as a
        // machine would after the power returns.
        vfs.restore();
        auto db = store::Open(dir.file("data/sproutdesk.db"), store::schemaScript());
        EXPECT_EQ(integrity(*db), "ok");
        const std::size_t answered =
            ack.children.size() + ack.payments.size() + ack.morning.size() + ack.checkIns.size();
        // With nothing answered the next check would hold trivially.
        EXPECT_GT(answered, 0u);
        EXPECT_EQ(countMissing(*db, ack), 0)
            << "of " << answered << " acknowledged (" << ack.children.size() << " children, " << ack.payments.size()
            << " payments, " << ack.morning.size() << " morning checks, " << ack.checkIns.size()
            << " check-ins), cut at write " << cutAt;
        db->close();
        vfs.restore();  // our handles let go of the files before their folder is removed
    }
}

TEST(PowerCut, CopyIsWholeOrUnlisted) {
    PowerCutVfs vfs;
    std::mt19937 rng(1221);
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TempDir dir;
        const std::string backups = dir.file("backups");
        std::int64_t cutAt = 0;
        {
            TestServer s(dir.path());
            writerSetting(s);
            seed(s, 2, 30);
            // A copy without a cut shows how many writes and syncs one takes.
            const std::int64_t before = vfs.operations();
            fs::create_directories(backups);
            // Finishes before the cut is set, so this copy has to be in the index afterwards
            // whatever happens to the second one.
            store::BackupDaily(s.db(), backups);
            const std::int64_t perCopy = vfs.operations() - before;
            // The range reaches a little past one copy. If a copy took 40 operations, the cut
            // would fall from 1 to 48, so rounds can also hit the moment just after it is
            // finished.
            cutAt = std::uniform_int_distribution<std::int64_t>(1, perCopy + 8)(rng);
            vfs.cutAt(cutAt);
            // The reply is ignored on purpose: the copy may succeed or fail, as long as the index
            // tells the truth.
            s.post("/api/backups", json::object(), s.sessionFor("admin"));
            vfs.cutNow();  // past the copy: nothing later reaches the disk
        }
        vfs.restore();
        auto db = store::Open(dir.file("data/sproutdesk.db"), store::schemaScript());
        ASSERT_EQ(integrity(*db), "ok");
        const store::Rows listed = db->query("SELECT file_path, size, sha256 FROM backup_index WHERE is_deleted = 0");
        EXPECT_GE(listed.size(), 1u) << "the daily copy was acknowledged";
        // Being listed is the promise that the file exists with the recorded size and hash. A
        // partial file that is not listed is acceptable and is not looked for.
        for (const store::Row& r : listed) {
            const std::string path = r.text("file_path");
            // Must stop the test when it fails, because file_size throws for a missing file.
            ASSERT_TRUE(fs::exists(path)) << path << ", cut at write " << cutAt;
            EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(path)), r.integer("size"))
                << path << ", cut at " << cutAt;
            EXPECT_EQ(util::fileSHA256(path), r.text("sha256")) << path << ", cut at write " << cutAt;
        }
        db->close();
        vfs.restore();  // our handles let go of the files before their folder is removed
    }
}

}  // namespace
}  // namespace sd::test
