// sproutdesk-loadcheck: many clients at once against sproutdesk-server on a
// fresh (or copied) data directory for a while: logins (some wrong), list
// reads, creates, changes and deletes. Prints the replies by status and code,
// p50/p99 per kind of request, then stops the server and checks the file's
// integrity and that every acknowledged create is there.
//
//   build/bench/sproutdesk-loadcheck [--clients 64] [--seconds 60] [--data DIR] [--server PATH]
//
// Exit status 1 when a reply was an undesigned 5xx, a request went
// unanswered, a create is missing or the file is damaged.
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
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

struct Options {
    int clients = 64;
    int seconds = 60;
    std::string data;  // copied when given
    std::string server = SPROUTDESK_SERVER_BIN;
};

// What every client adds to: replies by "status/code", latencies by kind.
struct Results {
    std::mutex mu;
    std::map<std::string, long> replies;
    std::map<std::string, std::vector<double>> ms;
    std::vector<std::pair<bool, std::int64_t>> created;  // (is a class, id)
    long unanswered = 0;

    void add(const std::string& kind, const httplib::Result& r, double took, std::optional<json>& data) {
        std::string key = "no reply";
        if (r) {
            json body = json::parse(r->body, nullptr, false);
            const int code = body.is_object() ? body.value("code", -1) : -1;
            key = std::to_string(r->status) + " / " + (code < 0 ? "no envelope" : std::to_string(code));
            if (r->status == 200 && code == 0) data = body.contains("data") ? body["data"] : json();
        }
        std::lock_guard lock(mu);
        ++replies[key];
        if (!r) ++unanswered;
        ms[kind].push_back(took);
    }
};

class LoadClient {
public:
    LoadClient(int port, std::string token, int n, Results& out)
        : http_("127.0.0.1", port), tag_(std::to_string(n)), rng_(n * 7919u + 1), out_(out) {
        http_.set_keep_alive(true);
        http_.set_read_timeout(30);
        auth_ = {{"Authorization", "Bearer " + token}};
    }

    void run(chr::steady_clock::time_point until) {
        for (int i = 0; chr::steady_clock::now() < until; ++i) step(i);
    }

private:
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
        return {{"name", name},        {"gender", "女"},        {"birthday", "2021-03-15"}, {"class_id", classID},
                {"entry_date", "2024-09-01"}, {"guardian", "李明"}, {"phone", "13912345678"}, {"relation", "父亲"},
                {"status", "在园"},     {"remark", ""}};
    }

    void step(int i) {
        const std::string name = tag_ + "-" + std::to_string(i);
        const int pick = std::uniform_int_distribution<int>(0, 99)(rng_);
        if (pick < 4) {  // a right password, a wrong one (that account locks), an unknown account
            static const char* who[][2] = {{"admin", SPROUTDESK_ADMIN_PASSWORD}, {"lockme", "wrong-password"},
                                           {"nobody", "whatever1"}};
            const auto& w = who[pick % 3];
            send("login", "POST", "/api/auth/login", json{{"username", w[0]}, {"password", w[1]}}, false);
        } else if (pick < 50) {
            static const char* lists[] = {"/api/children", "/api/children?keyword=%E7%AB%A5", "/api/classes",
                                          "/api/logs", "/api/logs?module=%E5%B9%BC%E5%84%BF%E6%A1%A3%E6%A1%88",
                                          "/api/users", "/api/options/children", "/api/options/classes",
                                          "/api/auth/profile"};
            send("list read", "GET", lists[pick % std::size(lists)]);
        } else if (pick < 58 || classes_.empty()) {
            if (auto d = send("create class", "POST", "/api/classes",
                              json{{"name", "负载班" + name}, {"type", "小班"}, {"capacity", 30}, {"status", 1}}))
                remember(true, classes_, (*d)["id"]);
        } else if (pick < 75) {
            if (auto d = send("create child", "POST", "/api/children", child(classes_.back(), "童" + name)))
                remember(false, children_, (*d)["id"]);
        } else if (pick < 82) {
            send("change class", "PUT", "/api/classes/" + std::to_string(classes_.back()),
                 json{{"name", "负载班" + name}, {"type", "中班"}, {"capacity", 1 + i % 200}, {"status", 1}});
        } else if (pick < 92 && !children_.empty()) {
            json body = child(classes_.back(), "童" + name);
            body["remark"] = "改" + name;
            send("change child", "PUT", "/api/children/" + std::to_string(children_[i % children_.size()]), body);
        } else if (!children_.empty()) {
            // Some of these hit a child already deleted: the designed 404.
            send("delete child", "DELETE", "/api/children/" + std::to_string(children_[i % children_.size()]));
        } else {
            send("create class", "POST", "/api/classes",
                 json{{"name", "负载班" + name}, {"type", "小班"}, {"capacity", 30}, {"status", 1}});
        }
    }

    void remember(bool isClass, std::vector<std::int64_t>& mine, const json& id) {
        mine.push_back(id.get<std::int64_t>());
        std::lock_guard lock(out_.mu);
        out_.created.emplace_back(isClass, mine.back());
    }

    httplib::Client http_;
    httplib::Headers auth_;
    std::string tag_;
    std::mt19937 rng_;
    Results& out_;
    std::vector<std::int64_t> classes_, children_;
};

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
            std::fprintf(stderr, "usage: sproutdesk-loadcheck [--clients N] [--seconds N] [--data DIR] [--server PATH]\n");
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
    if (!o.data.empty()) fs::copy(o.data, dir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);

    auto env = sd::test::baseEnv(dir);
    env["SPROUTDESK_DATA_DIR"] = dir;
    auto server = std::make_unique<sd::test::Process>(o.server, env);
    const std::string url = server->readLine(60s).value_or("");
    if (url.rfind("http://127.0.0.1:", 0) != 0) {
        std::fprintf(stderr, "the server printed no address\n");
        return 1;
    }
    const int port = std::stoi(url.substr(url.rfind(':') + 1));

    // One admin session shared by the clients; the account the wrong passwords lock.
    httplib::Client setup("127.0.0.1", port);
    setup.set_read_timeout(30);
    auto r = setup.Post("/api/auth/login",
                        json{{"username", "admin"}, {"password", SPROUTDESK_ADMIN_PASSWORD}}.dump(), "application/json");
    if (!r || r->status != 200) return 1;
    const std::string token = json::parse(r->body)["data"]["token"];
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
    const int stopped = server->wait(30s).value_or(-1);
    auto db = sd::store::Database::openURI(sd::store::fileURI(dir + "/data/sproutdesk.db"));
    const std::string integrity = db->queryOne("PRAGMA integrity_check")->text(0);
    long missing = 0;
    for (const auto& [isClass, id] : results.created)
        missing += db->queryInt(isClass ? "SELECT COUNT(*) FROM class WHERE id = ?" : "SELECT COUNT(*) FROM child WHERE id = ?",
                                {id}) != 1;
    db->close();
    fs::remove_all(dir);

    long total = 0, undesigned = 0;
    for (const auto& [key, n] : results.replies) {
        total += n;
        if (key.rfind("5", 0) == 0 || key == "no reply" || key.find("no envelope") != std::string::npos) undesigned += n;
    }
    std::printf("%d clients, %.0f s, %ld requests (%.0f/s)\n\n| status / code | replies |\n|---|---:|\n", o.clients,
                took, total, static_cast<double>(total) / took);
    for (const auto& [key, n] : results.replies) std::printf("| %s | %ld |\n", key.c_str(), n);
    std::printf("\n| request | count | p50 ms | p99 ms |\n|---|---:|---:|---:|\n");
    for (const auto& [kind, v] : results.ms)
        std::printf("| %s | %zu | %.1f | %.1f |\n", kind.c_str(), v.size(), percentile(v, 0.5), percentile(v, 0.99));
    std::printf("\nafterwards: server exit %d, integrity_check %s, %zu acknowledged creates, %ld missing, "
                "%ld undesigned replies\n",
                stopped, integrity.c_str(), results.created.size(), missing, undesigned);
    return undesigned == 0 && missing == 0 && integrity == "ok" && stopped == 0 ? 0 : 1;
}
