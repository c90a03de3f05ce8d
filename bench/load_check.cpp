// sproutdesk-loadcheck: many clients at once against sproutdesk-server on a
// fresh (or copied) data directory for a while: logins (some wrong), list
// reads, creates, changes and deletes, payments, morning-check batches and
// check-ins, check-outs and leave. Prints the replies by status and code,
// p50/p99 per kind of request, then stops the server and checks the file's
// integrity and that every acknowledged create, batch row and check-in is
// there.
//
//   build/bench/sproutdesk-loadcheck [--clients 64] [--seconds 60] [--data DIR] [--server PATH]
//
// Exit status 1 when a reply was undesigned (a 5xx, no reply, no envelope,
// or a refusal not listed for its kind in kDesigned), a request went
// unanswered, a create is missing or the file is damaged.
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "store/database.h"
#include "store/store.h"
#include "support/process.h"

namespace fs = std::filesystem;
namespace chr = std::chrono;
using json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Starts the server as a child process on a temporary directory, takes the port from the first
// line it prints and logs in once for all clients. Each client thread then runs its own
// LoadClient, which draws weighted random requests until a common deadline and remembers the
// classes and children it made, to aim later requests at them. Replies, times and acknowledged
// records flow into one Results under a mutex. After the joins the server is stopped first, and
// only then is its database opened directly and compared with those records; the tables and the
// exit status come from both.
struct Options {
    int clients = 64;
    int seconds = 60;
    std::string data;  // copied when given
    std::string server = SPROUTDESK_SERVER_BIN;
};

// The refusals the mix runs into by design, by kind of request: a wrong or
// unknown login and the account it locks, a child deleted twice or deleted
// after its daily records, daily records of a deleted child, a check-in after
// a leave and the like. Any other refusal is undesigned.
const std::map<std::string, std::vector<std::string>> kDesigned = {
    {"login",
     {"401 / 40100 账号或密码错误", "401 / 40100 连续登录失败 5 次，账号已锁定 15 分钟",
      "403 / 40300 连续登录失败次数过多，账号已锁定，请 15 分钟后再试"}},
    {"delete child",
     {"404 / 40400 幼儿档案不存在", "400 / 40000 该幼儿已产生晨检或接送记录，不能删除，请将状态改为离园"}},
    {"change child", {"404 / 40400 幼儿档案不存在"}},
    {"payment", {"400 / 40000 所选幼儿不存在"}},
    {"morning batch", {"400 / 40000 花名册中的幼儿不存在或已离园"}},
    {"check-in", {"400 / 40000 幼儿不存在或不属于本班", "400 / 40000 该幼儿今日已登记请假，不能签到"}},
    {"check-out",
     {"400 / 40000 幼儿不存在", "400 / 40000 该幼儿今日尚未签到，不能签退", "400 / 40000 该幼儿今日已签退"}},
    {"leave", {"400 / 40000 幼儿不存在或不属于本班", "400 / 40000 该幼儿今日已签到，不能登记请假"}},
};

// A record an acknowledged reply created: a class or a child by id, or a
// child's morning check or attendance row of a day.
struct Created {
    // The order is used as an index: main() counts the records in kinds[0] to kinds[3] and prints
    // them as classes, children, morning checks and check-ins.
    enum Kind { Class, Child, Morning, CheckIn } kind;
    std::int64_t id;
    // Empty for a class or a child; otherwise the local date that the final queries compare with
    // check_date or att_date.
    std::string day;
};

// What every client adds to: replies by "status/code", latencies by kind.
struct Results {
    // Guards everything below while the clients run; main() reads without it, after the joins.
    std::mutex mu;
    std::map<std::string, long> replies;
    std::map<std::string, std::vector<double>> ms;
    std::vector<Created> created;
    long unanswered = 0, undesigned = 0;
    std::map<std::string, long> refused, undesignedReplies;  // "kind: status / code message"

    // Sorts one reply into the counts and hands its data back. data is set only for status 200
    // with code 0, so the caller can take a filled optional as success. No reply, an unreadable
    // body or a 5xx leaves designed false and counts as undesigned.
    void add(const std::string& kind, const httplib::Result& r, double took, std::optional<json>& data) {
        std::string key = "no reply", refusal;
        bool designed = false;
        if (r) {
            // The false turns off exceptions: a body that is not JSON gives a discarded value,
            // which is no object, so code becomes -1 and the key reads for example "502 / no
            // envelope".
            json body = json::parse(r->body, nullptr, false);
            const int code = body.is_object() ? body.value("code", -1) : -1;
            key = std::to_string(r->status) + " / " + (code < 0 ? "no envelope" : std::to_string(code));
            if (r->status == 200 && code == 0) {
                // A success without data still fills the optional, with a JSON null, so that it
                // tests as true.
                data = body.contains("data") ? body["data"] : json();
                designed = true;
            } else if (code > 0 && r->status < 500) {
                // The text must equal an entry of kDesigned to the byte, for example "404 / 40400
                // 幼儿档案不存在" for a child already deleted; a reworded server message turns up as
                // undesigned until the table follows.
                refusal = key + " " + body.value("message", "");
                auto it = kDesigned.find(kind);
                designed = it != kDesigned.end() &&
                           std::find(it->second.begin(), it->second.end(), refusal) != it->second.end();
            }
        }
        std::lock_guard lock(mu);
        ++replies[key];
        if (!r) ++unanswered;
        if (!designed) ++undesigned, ++undesignedReplies[kind + ": " + (refusal.empty() ? key : refusal)];
        else if (!refusal.empty()) ++refused[kind + ": " + refusal];
        ms[kind].push_back(took);
    }
};

// One client, used by one thread. Its connection, generator and lists are its own and need no
// lock; only out_ is shared. Its changes, deletes and daily records go to classes and children it
// created itself.
class LoadClient {
public:
    // Seeded from the client number alone, so clients differ from each other but each gets the
    // same random sequence in every run. tag_ keeps the names made by different clients apart.
    LoadClient(int port, std::string token, int n, Results& out)
        : http_("127.0.0.1", port), tag_(std::to_string(n)), rng_(n * 7919u + 1), out_(out) {
        http_.set_keep_alive(true);
        // Without it the body waits for the ACK of the head (Nagle against
        // delayed ACK): 40 ms on every write, which would be the client's.
        http_.set_tcp_nodelay(true);
        http_.set_read_timeout(30);
        auth_ = {{"Authorization", "Bearer " + token}};
    }

    void run(chr::steady_clock::time_point until) {
        for (int i = 0; chr::steady_clock::now() < until; ++i) step(i);
    }

private:
    // Times one request, records it under kind and returns the reply's data, or nothing when it
    // was refused or failed. kind must be spelled as in kDesigned, or its refusals count as
    // undesigned.
    std::optional<json> send(const std::string& kind, const std::string& method, const std::string& path,
                             const json& body = nullptr, bool authorised = true) {
        const httplib::Headers none;
        const httplib::Headers& h = authorised ? auth_ : none;
        const auto t0 = chr::steady_clock::now();
        httplib::Result r = method == "GET"    ? http_.Get(path, h)
                            : method == "POST" ? http_.Post(path, h, body.dump(), "application/json")
                            : method == "PUT"  ? http_.Put(path, h, body.dump(), "application/json")
                                               : http_.Delete(path, h);
        std::optional<json> data;
        out_.add(kind, r, chr::duration<double, std::milli>(chr::steady_clock::now() - t0).count(), data);
        return data;
    }

    json child(std::int64_t classID, const std::string& name) const {
        return {{"name", name},
                {"gender", "女"},
                {"birthday", "2021-03-15"},
                {"class_id", classID},
                {"entry_date", "2024-09-01"},
                {"guardian", "李明"},
                {"phone", "13912345678"},
                {"relation", "父亲"},
                {"status", "在园"},
                {"remark", ""}};
    }

    // Sends one request chosen by a draw from 0 to 99; the width of a band is its share in
    // percent, so list reads (4 to 41) get 38 and new children (48 to 59) get 12 once a class
    // exists. The order of the branches matters: the two tests for empty lists protect those after
    // them.
    void step(int i) {
        const std::string name = tag_ + "-" + std::to_string(i);
        const int pick = std::uniform_int_distribution<int>(0, 99)(rng_);
        if (pick < 4) {  // a right password, a wrong one (that account locks), an unknown account
            static const char* who[][2] = {
                {"admin", SPROUTDESK_ADMIN_PASSWORD}, {"lockme", "wrong-password"}, {"nobody", "whatever1"}};
            const auto& w = who[pick % 3];
            send("login", "POST", "/api/auth/login", json{{"username", w[0]}, {"password", w[1]}}, false);
        } else if (pick < 42) {
            static const char* lists[] = {"/api/children",
                                          "/api/children?keyword=%E7%AB%A5",
                                          "/api/classes",
                                          "/api/logs",
                                          "/api/logs?module=%E5%B9%BC%E5%84%BF%E6%A1%A3%E6%A1%88",
                                          "/api/users",
                                          "/api/options/children",
                                          "/api/options/classes",
                                          "/api/auth/profile",
                                          "/api/payments",
                                          "/api/payments?method=%E7%8E%B0%E9%87%91",
                                          "/api/morning-checks",
                                          "/api/attendance",
                                          "/api/dashboard"};
            send("list read", "GET", lists[pick % std::size(lists)]);
        } else if (pick < 48 || classes_.empty()) {
            // Without a class every draw from 42 up lands here, so classes_.back() below is valid;
            // a failed create leaves the list empty and the next such draw tries again.
            if (auto d = send("create class", "POST", "/api/classes",
                              json{{"name", "负载班" + name}, {"type", "小班"}, {"capacity", 30}, {"status", 1}})) {
                classes_.push_back((*d)["id"]);
                remember(Created::Class, classes_.back());
            }
        } else if (pick < 60) {
            if (auto d = send("create child", "POST", "/api/children", child(classes_.back(), "童" + name))) {
                children_.push_back({(*d)["id"], classes_.back()});
                remember(Created::Child, children_.back().id);
            }
        } else if (pick < 64) {
            send("change class", "PUT", "/api/classes/" + std::to_string(classes_.back()),
                 json{{"name", "负载班" + name}, {"type", "中班"}, {"capacity", 1 + i % 200}, {"status", 1}});
        } else if (children_.empty()) {
            // Takes the place of requests that need a child: below here, i % children_.size()
            // would divide by zero on an empty list.
            send("list read", "GET", "/api/children");
        } else if (pick < 70) {
            // A reference, so that the new class is stored in the list, and only after the server
            // accepted it; morningBatch() groups children by this value.
            Kid& kid = children_[i % children_.size()];
            json body = child(classes_.back(), "童" + name);
            body["remark"] = "改" + name;
            if (send("change child", "PUT", "/api/children/" + std::to_string(kid.id), body))
                kid.classID = classes_.back();
        } else if (pick < 74) {
            // Some of these hit a child already deleted (404) or one with daily
            // records (400): both designed.
            send("delete child", "DELETE", "/api/children/" + std::to_string(children_[i % children_.size()].id));
        } else if (pick < 79) {
            const std::string today = localToday();
            send("payment", "POST", "/api/payments",
                 json{{"child_id", children_[i % children_.size()].id},
                      {"item_id", 2},
                      {"period", today.substr(0, 7)},
                      {"amount", 60000},
                      {"method", "现金"},
                      {"paid_at", today},
                      {"remark", name}});
        } else if (pick < 86) {
            morningBatch();
        } else {
            // Today's states in the order a day brings them; children on leave
            // or already out are refused as designed.
            Kid& kid = children_[i % children_.size()];
            const std::string id = std::to_string(kid.id);
            if (pick < 92) {
                // A success whose data holds a message is not remembered, so the final check asks
                // for no row on its account.
                if (auto d = send("check-in", "POST", "/api/attendance/check-in", json{{"child_id", kid.id}});
                    d && !d->contains("message"))
                    remember(Created::CheckIn, kid.id, localToday());
            } else if (pick < 97) {
                send("check-out", "POST", "/api/attendance/check-out",
                     json{{"child_id", kid.id}, {"pickup_person", "李明"}});
            } else {
                send("leave", "POST", "/api/attendance/leave",
                     json{{"child_id", kid.id}, {"leave_type", pick % 2 ? "病假" : "事假"}});
            }
        }
    }

    // Today's checks of up to eight of this client's children of one class;
    // the principal saves a child again as an update.
    void morningBatch() {
        // The last child's class. children_ must not be empty, which step() has checked; the last
        // child matches itself, so a batch has at least one item.
        const std::int64_t classID = children_.back().classID;
        json items = json::array();
        std::vector<std::int64_t> ids;
        for (auto it = children_.rbegin(); it != children_.rend() && ids.size() < 8; ++it) {
            if (it->classID != classID) continue;
            // 36.0 to 37.4 in tenths: a draw of 5 gives 36.5 with an empty handle, a draw of 14
            // gives 37.4 and is marked 留观.
            const double temperature = 36.0 + std::uniform_int_distribution<int>(0, 14)(rng_) / 10.0;
            items.push_back(json{{"child_id", it->id},
                                 {"checked", true},
                                 {"temperature", temperature},
                                 {"handle", temperature >= 37.3 ? "留观" : ""}});
            ids.push_back(it->id);
        }
        // Read once, so that the date sent and the date looked for later are the same even if
        // midnight passes during the request.
        const std::string today = localToday();
        if (send("morning batch", "POST", "/api/morning-checks/batch",
                 json{{"date", today}, {"class_id", classID}, {"items", items}}))
            for (std::int64_t id : ids) remember(Created::Morning, id, today);
    }

    static std::string localToday() {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char text[16];
        std::strftime(text, sizeof text, "%Y-%m-%d", &local);
        return text;
    }

    // Takes the mutex that add() also takes, so it is called after send() has returned and never
    // with the lock held: std::mutex is not recursive.
    void remember(Created::Kind kind, std::int64_t id, const std::string& day = "") {
        std::lock_guard lock(out_.mu);
        out_.created.push_back({kind, id, day});
    }

    httplib::Client http_;
    httplib::Headers auth_;
    std::string tag_;
    std::mt19937 rng_;
    Results& out_;
    struct Kid {
        std::int64_t id;
        std::int64_t classID;  // the class it was last put in
    };
    std::vector<std::int64_t> classes_;
    // Deleted children stay in the list, which lets later steps run into the refusals for them.
    std::vector<Kid> children_;
};

// Sorts a copy and takes index q times the count, rounded down and held to the last: p99 of 50
// values is index 49, the slowest, and p50 of 4 is index 2. Gives 0 for no values.
double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i], v = argv[i + 1];
        if (k == "--clients") o.clients = std::stoi(v);
        else if (k == "--seconds") o.seconds = std::stoi(v);
        else if (k == "--data") o.data = v;
        else if (k == "--server") o.server = v;
        else {
            std::fprintf(stderr,
                         "usage: sproutdesk-loadcheck [--clients N] [--seconds N] [--data DIR] [--server PATH]\n");
            std::exit(2);
        }
    }
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    char tmpl[] = "/tmp/sd-loadcheck-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string dir = tmpl;
    // The server works on a copy, so the given directory is left as it was. Its database is looked
    // for in data/ below it.
    if (!o.data.empty()) fs::copy(o.data, dir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);

    auto env = sd::test::baseEnv(dir);
    env["SPROUTDESK_DATA_DIR"] = dir;
    auto server = std::make_unique<sd::test::Process>(o.server, env);
    // The first line of the server's output has to be its address. No line within 60 s gives an
    // empty text, which fails the test for the prefix.
    const std::string url = server->readLine(60s).value_or("");
    if (url.rfind("http://127.0.0.1:", 0) != 0) {
        std::fprintf(stderr, "the server printed no address\n");
        return 1;
    }
    const int port = std::stoi(url.substr(url.rfind(':') + 1));

    // One admin session shared by the clients; the account the wrong passwords lock.
    httplib::Client setup("127.0.0.1", port);
    setup.set_read_timeout(30);
    auto r = setup.Post("/api/auth/login", json{{"username", "admin"}, {"password", SPROUTDESK_ADMIN_PASSWORD}}.dump(),
                        "application/json");
    if (!r || r->status != 200) return 1;
    const std::string token = json::parse(r->body)["data"]["token"];
    // The reply is not looked at, so a copied data directory that already has this account does
    // not end the run.
    setup.Post("/api/users", {{"Authorization", "Bearer " + token}},
               json{{"username", "lockme"}, {"password", "secret123"}, {"real_name", "锁定测试"}, {"role", "principal"}}
                   .dump(),
               "application/json");

    Results results;
    const auto t0 = chr::steady_clock::now();
    const auto until = t0 + chr::seconds(o.seconds);
    std::vector<std::thread> clients;
    for (int n = 0; n < o.clients; ++n)
        clients.emplace_back([&, n] { LoadClient(port, token, n, results).run(until); });
    for (auto& t : clients) t.join();
    const double took = chr::duration<double>(chr::steady_clock::now() - t0).count();

    server->signal(SIGTERM);
    // A server that does not stop within 30 s gives -1, which makes the exit status 1.
    const int stopped = server->wait(30s).value_or(-1);
    auto db = sd::store::Database::openURI(sd::store::fileURI(dir + "/data/sproutdesk.db"));
    // SQLite answers with the single row "ok" for a sound file; otherwise the first row reported
    // is kept for the summary.
    const std::string integrity = db->queryOne("PRAGMA integrity_check")->text(0);
    long missing = 0;
    // Each comparison adds 1 unless exactly one row is found. The class and child queries do not
    // filter on is_deleted: a child deleted during the run still counts as present as long as its
    // row is kept.
    for (const Created& c : results.created) {
        switch (c.kind) {
            case Created::Class: missing += db->queryInt("SELECT COUNT(*) FROM class WHERE id = ?", {c.id}) != 1; break;
            case Created::Child: missing += db->queryInt("SELECT COUNT(*) FROM child WHERE id = ?", {c.id}) != 1; break;
            // The same child and day may have been remembered several times; each time exactly one
            // live row is asked for, so saving a child again must not leave a second one.
            case Created::Morning:
                missing += db->queryInt(
                               "SELECT COUNT(*) FROM morning_check WHERE child_id = ? AND check_date = ? "
                               "AND is_deleted = 0",
                               {c.id, c.day}) != 1;
                break;
            case Created::CheckIn:
                missing += db->queryInt(
                               "SELECT COUNT(*) FROM attendance WHERE child_id = ? AND att_date = ? AND "
                               "is_deleted = 0 AND check_in_at <> ''",
                               {c.id, c.day}) != 1;
                break;
        }
    }
    db->close();
    fs::remove_all(dir);

    long total = 0;
    for (const auto& [key, n] : results.replies) total += n;
    const long undesigned = results.undesigned;
    std::printf("%d clients, %.0f s, %ld requests (%.0f/s)\n\n| status / code | replies |\n|---|---:|\n", o.clients,
                took, total, static_cast<double>(total) / took);
    for (const auto& [key, n] : results.replies) std::printf("| %s | %ld |\n", key.c_str(), n);
    std::printf("\n| request | count | p50 ms | p99 ms |\n|---|---:|---:|---:|\n");
    for (const auto& [kind, v] : results.ms)
        std::printf("| %s | %zu | %.1f | %.1f |\n", kind.c_str(), v.size(), percentile(v, 0.5), percentile(v, 0.99));
    std::printf("\n| designed refusal | replies |\n|---|---:|\n");
    for (const auto& [what, n] : results.refused) std::printf("| %s | %ld |\n", what.c_str(), n);
    for (const auto& [what, n] : results.undesignedReplies) std::printf("undesigned: %s × %ld\n", what.c_str(), n);
    long kinds[4] = {};
    for (const Created& c : results.created) ++kinds[c.kind];
    std::printf(
        "\nafterwards: server exit %d, integrity_check %s, %zu acknowledged creates (%ld classes, %ld "
        "children, %ld morning checks in batches, %ld check-ins), %ld missing, %ld undesigned replies\n",
        stopped, integrity.c_str(), results.created.size(), kinds[0], kinds[1], kinds[2], kinds[3], missing,
        undesigned);
    return undesigned == 0 && missing == 0 && integrity == "ok" && stopped == 0 ? 0 : 1;
}
