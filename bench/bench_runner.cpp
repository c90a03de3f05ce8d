// sproutdesk-bench: starts sproutdesk-server on a copy of a generated data
// directory and prints, in one run, the start-up times, the p50/p99 latency
// of every list endpoint below and the resident memory. Several servers (a
// "before" and an "after" build) are measured side by side, each on its own
// copy; the table has one column per server.
//
//   build/bench/sproutdesk-bench --data DIR [--server NAME=PATH]... [--rounds N] [--work DIR]
//
// It measures; it passes or fails nothing.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "store/store.h"

namespace fs = std::filesystem;
namespace chr = std::chrono;
using json = nlohmann::json;

// POSIX leaves this declaration to the program. spawnServer walks the array to hand the server
// this process's environment with one variable replaced.
extern char** environ;

namespace {

// Every list the screens open, as one request each. {day} is the last day
// with records, {month} its month, {from30} thirty days before {day},
// {lastyear} the calendar year before {day}'s. Values
// are sent percent-encoded. Add an endpoint here: one line.
struct Endpoint {
    // Becomes the row label once the p50 / p99 suffix is added. Labels key the result map, so two
    // entries with the same name would share one row and the later figure would win.
    const char* name;
    // Written as plain UTF-8 with placeholders; expand() in benchServer fills in the dates first
    // and percent-encodes afterwards.
    const char* path;
};
const Endpoint kEndpoints[] = {
    {"logs: no filter", "/api/logs"},
    {"logs: module=登录", "/api/logs?module=登录"},
    {"logs: keyword=adm", "/api/logs?keyword=adm"},
    {"logs: keyword=签到 (2 chars)", "/api/logs?keyword=签到"},
    {"logs: keyword=园 (1 char)", "/api/logs?keyword=园"},
    {"logs: one day", "/api/logs?date_from={day}&date_to={day}"},
    {"logs: 30 days + module", "/api/logs?date_from={from30}&date_to={day}&module=接送考勤"},
    {"logs: username=teacher0", "/api/logs?username=teacher0"},
    {"logs: username=admin", "/api/logs?username=admin"},
    {"logs: username=teacher01 + module", "/api/logs?username=teacher01&module=接送考勤"},
    {"logs: keyword=作废 (2 chars, few)", "/api/logs?keyword=作废"},
    {"logs: keyword=作_ (wildcard)", "/api/logs?keyword=作_"},
    {"logs: a month four years back", "/api/logs?date_from=2022-03-01&date_to=2022-03-31"},
    {"logs: 30 days + keyword=王", "/api/logs?date_from={from30}&date_to={day}&keyword=王"},
    {"logs: kw+account: username=admin + keyword=作废", "/api/logs?username=admin&keyword=作废"},
    {"logs: kw+account: username=teacher01 + keyword=王", "/api/logs?username=teacher01&keyword=王"},
    {"logs: kw+account: username=teacher0 + keyword=园", "/api/logs?username=teacher0&keyword=园"},
    {"logs: kw+account: username=admin + keyword=签到", "/api/logs?username=admin&keyword=签到"},
    {"logs: kw+module: module=收费登记 + keyword=作废", "/api/logs?module=收费登记&keyword=作废"},
    {"logs: kw+module: module=接送考勤 + keyword=签到", "/api/logs?module=接送考勤&keyword=签到"},
    {"logs: kw+module: module=登录 + keyword=adm", "/api/logs?module=登录&keyword=adm"},
    {"logs: kw+module: module=幼儿档案 + keyword=王", "/api/logs?module=幼儿档案&keyword=王"},
    {"logs: kw+module: module=接送考勤 + keyword=王", "/api/logs?module=接送考勤&keyword=王"},
    {"logs: kw+account: username=teacher01 + keyword=病假", "/api/logs?username=teacher01&keyword=病假"},
    {"logs: kw+both: teacher01 + 接送考勤 + keyword=病假", "/api/logs?username=teacher01&module=接送考勤&keyword=病假"},
    {"profile (alone, for the rows under load)", "/api/auth/profile"},
    {"users", "/api/users"},
    {"classes", "/api/classes"},
    {"children", "/api/children"},
    {"children: keyword", "/api/children?keyword=王"},
    {"options: children", "/api/options/children"},
    {"notices", "/api/notices"},
    {"notices: keyword=通知", "/api/notices?keyword=通知"},
    {"fee items", "/api/fee-items"},
    {"payments: no filter", "/api/payments"},
    {"payments: class_id=1", "/api/payments?class_id=1"},
    {"payments: period={month}", "/api/payments?period={month}"},
    {"payments: method=微信", "/api/payments?method=微信"},
    {"payments: keyword=王", "/api/payments?keyword=王"},
    {"payments: keyword=SD000123", "/api/payments?keyword=SD000123"},
    {"payments: every filter", "/api/payments?class_id=1&period={month}&method=微信&keyword=王"},
    {"arrears: {month}", "/api/payments/arrears?period={month}"},
    {"arrears: class_id=1", "/api/payments/arrears?period={month}&class_id=1"},
    {"arrears: keyword=王", "/api/payments/arrears?period={month}&keyword=王"},
    {"fee refunds: {month}", "/api/fee-refunds?period={month}"},
    {"fee refunds: class_id=1", "/api/fee-refunds?period={month}&class_id=1"},
    {"fee plans", "/api/fee-plans"},
    {"fee plan enrolments: 校车费", "/api/fee-plans/3/enrolments"},
    {"dashboard", "/api/dashboard"},
    {"morning roster: one class", "/api/morning-checks/roster?class_id=1&date={day}"},
    {"morning checks: today", "/api/morning-checks"},
    {"morning checks: one day", "/api/morning-checks?date_from={day}&date_to={day}"},
    {"morning checks: 30 days", "/api/morning-checks?date_from={from30}&date_to={day}"},
    {"morning checks: 30 days, abnormal", "/api/morning-checks?date_from={from30}&date_to={day}&abnormal=1"},
    {"morning checks: a year, abnormal",
     "/api/morning-checks?date_from={lastyear}-01-01&date_to={lastyear}-12-31&abnormal=1"},
    {"morning checks: 30 days, class", "/api/morning-checks?date_from={from30}&date_to={day}&class_id=2"},
    {"morning checks: 30 days, keyword", "/api/morning-checks?date_from={from30}&date_to={day}&keyword=王"},
    {"attendance roster: one class", "/api/attendance/roster?class_id=1"},
    {"attendance: today", "/api/attendance"},
    {"attendance: one day", "/api/attendance?date_from={day}&date_to={day}"},
    {"attendance: 30 days", "/api/attendance?date_from={from30}&date_to={day}"},
    {"attendance: 30 days, class", "/api/attendance?date_from={from30}&date_to={day}&class_id=2"},
    {"attendance: 30 days, keyword", "/api/attendance?date_from={from30}&date_to={day}&keyword=王"},
    {"attendance summary: month", "/api/attendance/summary?month={month}"},
    {"attendance summary: month, class", "/api/attendance/summary?month={month}&class_id=2"},
    {"attendance summary: month, keyword", "/api/attendance/summary?month={month}&keyword=王"},
    {"attendance summary: month, last page", "/api/attendance/summary?month={month}&page=107"},
    {"sick-leave follow-ups: a year", "/api/health-followups?date_from={lastyear}-01-01&date_to={lastyear}-12-31"},
    {"sick-leave follow-ups: a year, class",
     "/api/health-followups?date_from={lastyear}-01-01&date_to={lastyear}-12-31&class_id=2"},
    {"sick-leave follow-ups: a year, keyword",
     "/api/health-followups?date_from={lastyear}-01-01&date_to={lastyear}-12-31&keyword=王"},
    {"sick-leave follow-ups: a year, last page",
     "/api/health-followups?date_from={lastyear}-01-01&date_to={lastyear}-12-31&page=140"},
    {"health alerts: open", "/api/health-alerts"},
    {"register: morning checks, month, class", "/api/registers/morning-checks?month={month}&class_id=2"},
    {"register: morning checks, month, every class", "/api/registers/morning-checks?month={month}"},
    {"register: attendance, day, every class", "/api/registers/attendance-day?date={day}"},
    {"register: attendance, month, class", "/api/registers/attendance-month?month={month}&class_id=2"},
    {"register: attendance, month, every class", "/api/registers/attendance-month?month={month}"},
    {"register: arrears, month", "/api/registers/arrears?period={month}"},
};

// A request measured while other clients keep reading a slow list.
struct UnderLoad {
    const char* name;
    const char* path;
    const char* background;
    int readers = 1;  // clients reading the background list at once
    // Connections the measured requests take in turn, opened after the
    // readers': four reach every event loop of the server, so some of them
    // share a loop with a reader, as a browser's connections do.
    int connections = 1;
    // The readers read from a second server process on the same data: what
    // the measured requests still wait then is the machine's, not this
    // server's.
    bool otherServer = false;
};
const UnderLoad kUnderLoad[] = {
    {"profile while the log list is read", "/api/auth/profile", "/api/logs"},
    {"profile while logs keyword=园 is read", "/api/auth/profile", "/api/logs?keyword=园"},
    {"profile while logs 30 days + keyword=王 is read", "/api/auth/profile",
     "/api/logs?date_from={from30}&date_to={day}&keyword=王"},
    {"profile while nothing else is read (4 connections)", "/api/auth/profile", nullptr, 0, 4},
    {"profile while two clients read logs keyword=园 (4 connections)", "/api/auth/profile", "/api/logs?keyword=园", 2,
     4},
    {"health while two clients read logs keyword=园 (4 connections)", "/api/health", "/api/logs?keyword=园", 2, 4},
    {"profile while two clients read logs keyword=园 from another server process (4 connections)", "/api/auth/profile",
     "/api/logs?keyword=园", 2, 4, true},
};

// The name is used three times: as the column heading, in progress messages and as the
// subdirectory of the work directory that holds this server's copy.
struct Server {
    std::string name, binary;
};

struct Options {
    std::string data, work;
    std::vector<Server> servers;
    int rounds = 200;
    int laterStarts = 3;
    std::string only;  // measure only the requests whose name holds this
};

[[noreturn]] void usage() {
    std::cerr << "usage: sproutdesk-bench --data DIR [--server NAME=PATH]... [--rounds N] [--work DIR] [--only TEXT]\n";
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) usage();
            return argv[++i];
        };
        if (a == "--data") o.data = next();
        else if (a == "--work") o.work = next();
        else if (a == "--rounds") o.rounds = std::max(1, std::atoi(next().c_str()));
        else if (a == "--only") o.only = next();
        else if (a == "--server") {
            const std::string v = next();
            const auto eq = v.find('=');
            if (eq == std::string::npos) o.servers.push_back({fs::path(v).filename().string(), v});
            else o.servers.push_back({v.substr(0, eq), v.substr(eq + 1)});
        } else usage();
    }
    if (o.data.empty()) usage();
    if (o.servers.empty()) {
        const fs::path self = fs::canonical("/proc/self/exe");
        o.servers.push_back({"current", (self.parent_path().parent_path() / "sproutdesk-server").string()});
    }
    if (o.work.empty())
        o.work = (fs::temp_directory_path() / ("sproutdesk-bench-" + std::to_string(getpid()))).string();
    return o;
}

// Encodes only non-ASCII bytes and spaces, so '?', '&' and '=' keep their meaning in the query.
// Each byte is encoded by itself: 王 is E7 8E 8B in UTF-8 and becomes %E7%8E%8B.
std::string encodeQuery(const std::string& path) {
    std::string out;
    // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative and fail
    // the test below.
    for (unsigned char c : path) {
        if (c >= 0x80 || c == ' ') {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
    for (std::size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
        s.replace(p, from.size(), to);
    return s;
}

// A running server: its pid, the pipe of its stdout, its address.
struct Process {
    // -1 means no process is attached; stopServer relies on it.
    pid_t pid = -1;
    std::string baseURL;
    // From just before the spawn until the first line of output has been read.
    double startMs = 0;
};

// Starts the server with its stdout on a pipe and blocks until it has printed one line, which must
// be its address. That line doubles as the signal that the server is up, so the start-up time ends
// there.
Process spawnServer(const std::string& binary, const std::string& dataDir) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::vector<std::string> env;
    // An inherited value is dropped first; otherwise the child would see the variable twice and
    // might use the wrong directory.
    for (char** e = environ; *e; ++e)
        if (!std::string(*e).starts_with("SPROUTDESK_DATA_DIR=")) env.emplace_back(*e);
    env.push_back("SPROUTDESK_DATA_DIR=" + dataDir);
    std::vector<char*> envp;
    // These pointers lead into the strings of env, so env must be complete before this loop and
    // stay unchanged until the spawn.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string bin = binary;
    char* argv[] = {bin.data(), nullptr};

    Process p;
    // Taken after the environment is built, so this program's own preparation is not counted.
    const auto t0 = chr::steady_clock::now();
    // posix_spawn does not search PATH, so the binary has to be given as a path. The file actions
    // run in the child only.
    const int rc = posix_spawn(&p.pid, bin.c_str(), &fa, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    // The parent must give up its write end before reading. While it held one, a server that died
    // without printing would never produce end-of-file and the read below would hang.
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        throw std::runtime_error("cannot start " + binary);
    }
    std::string line;
    char ch;
    while (read(out[0], &ch, 1) == 1 && ch != '\n') line += ch;
    p.startMs = chr::duration<double, std::milli>(chr::steady_clock::now() - t0).count();
    close(out[0]);  // later output goes nowhere; the server ignores SIGPIPE or never writes again
    if (!line.starts_with("http://")) throw std::runtime_error(binary + " printed no address");
    p.baseURL = line;
    return p;
}

// Asks the server to end and waits until it has, so the next start on the same directory never
// overlaps with it. Afterwards the pid is -1 and a second call does nothing.
void stopServer(Process& p) {
    // The guard is essential: kill() with -1 would signal every process this user may signal, and
    // with 0 the whole process group.
    if (p.pid <= 0) return;
    kill(p.pid, SIGTERM);
    int status = 0;
    waitpid(p.pid, &status, 0);
    p.pid = -1;
}

// Resident set size and its peak, in MB, from /proc.
std::pair<double, double> memoryMB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    double rss = 0, hwm = 0;
    while (in >> key) {
        // The number is followed by "kB", which the next pass reads as an unknown key; ignore()
        // then drops the rest of that line.
        if (key == "VmRSS:") in >> rss;
        else if (key == "VmHWM:") in >> hwm;
        else in.ignore(1 << 12, '\n');
    }
    // The kernel reports kB: 51200 becomes 50.0. If the process file cannot be read, both figures
    // are 0.
    return {rss / 1024, hwm / 1024};
}

struct Client {
    httplib::Client http;
    httplib::Headers auth;
    explicit Client(const std::string& base) : http(base) {
        http.set_read_timeout(120, 0);
        http.set_keep_alive(true);
        // A body otherwise waits for the delayed ACK of its head (40 ms a POST).
        http.set_tcp_nodelay(true);
    }
    // Milliseconds of one GET, or -1 when it does not answer code 0.
    double get(const std::string& path) {
        const auto t0 = chr::steady_clock::now();
        auto res = http.Get(path.c_str(), auth);
        const double ms = chr::duration<double, std::milli>(chr::steady_clock::now() - t0).count();
        if (!res || res->status != 200) return -1;
        return ms;
    }
    // Milliseconds of one POST, or -1 when it does not answer code 0; data gets the reply's data.
    double post(const std::string& path, const json& body, json* data = nullptr) {
        const auto t0 = chr::steady_clock::now();
        auto res = http.Post(path.c_str(), auth, body.dump(), "application/json");
        const double ms = chr::duration<double, std::milli>(chr::steady_clock::now() - t0).count();
        if (!res || res->status != 200) return -1;
        const json reply = json::parse(res->body, nullptr, false);
        if (!reply.is_object() || reply.value("code", -1) != 0) return -1;
        if (data) *data = reply["data"];
        return ms;
    }
};

// Works only while the admin account in the data directory still has its initial password, as it
// does in freshly generated data.
std::string login(Client& c) {
    const json body = {{"username", "admin"}, {"password", sd::store::initialAdminPassword()}};
    auto res = c.http.Post("/api/auth/login", body.dump(), "application/json");
    if (!res || res->status != 200) throw std::runtime_error("login failed");
    return json::parse(res->body)["data"]["token"].get<std::string>();
}

struct Stats {
    double p50 = -1, p99 = -1;
    double overOneMs = 0;  // the share of requests that took longer than 1 ms
};

Stats percentiles(std::vector<double> ms) {
    if (ms.empty()) return {};
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))]; };
    const auto over = std::count_if(ms.begin(), ms.end(), [](double t) { return t > 1.0; });
    return {at(0.5), at(0.99), static_cast<double>(over) / static_cast<double>(ms.size())};
}

// The requests go to the clients in turn.
Stats measure(const std::vector<Client*>& clients, const std::string& path, int rounds) {
    std::vector<double> ms;
    for (Client* c : clients)
        for (int i = 0; i < 2; ++i)
            if (c->get(path) < 0) return {};
    // Slow endpoints get fewer rounds so a run stays within minutes.
    const auto t0 = chr::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        const double t = clients[static_cast<std::size_t>(i) % clients.size()]->get(path);
        if (t < 0) return {};
        ms.push_back(t);
        if (i >= 20 && chr::steady_clock::now() - t0 > chr::seconds(20)) break;
    }
    return percentiles(std::move(ms));
}

Stats measure(Client& c, const std::string& path, int rounds) {
    return measure(std::vector<Client*>{&c}, path, rounds);
}

// Local time, because the result has to match the date in the name of the server's daily copy.
std::string todayCompact() {
    const auto t = chr::system_clock::to_time_t(chr::system_clock::now());
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y%m%d", &tm);
    return buf;
}

std::string shiftDay(const std::string& day, int days) {
    std::tm tm{};
    strptime(day.c_str(), "%Y-%m-%d", &tm);
    // mktime normalises a day outside the month: 2024-03-15 less 30 gives March -15, which becomes
    // 2024-02-14.
    tm.tm_mday += days;
    // Noon keeps an hour's daylight-saving correction from moving the result to a neighbouring
    // date.
    tm.tm_hour = 12;
    mktime(&tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return buf;
}

using Column = std::map<std::string, std::string>;

std::string todayISO() {
    const std::string d = todayCompact();
    return d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2);
}

// Writes, each answered after its commit (a morning batch commits once per
// child): child creates into a class of their own, then morning batches of
// that class's first 30 children, one past day each (30 inserts a batch).
// What flushing at each commit costs shows here.
struct WriteStats {
    Stats childCreate, morningBatch;
};

WriteStats measureWrites(Client& c, int rounds) {
    WriteStats out;
    json cls;
    if (c.post("/api/classes", json{{"name", "测速班"}, {"type", "中班"}, {"capacity", 30}, {"status", 1}}, &cls) < 0)
        return out;
    const std::int64_t classID = cls["id"].get<std::int64_t>();
    std::vector<std::int64_t> children;
    std::vector<double> ms;
    const auto t0 = chr::steady_clock::now();
    for (int i = 0; i < std::max(rounds, 30); ++i) {
        json d;
        const double t = c.post("/api/children",
                                json{{"name", "测速" + std::to_string(i)},
                                     {"gender", "男"},
                                     {"birthday", "2021-03-15"},
                                     {"class_id", classID},
                                     {"entry_date", "2024-09-01"},
                                     {"guardian", "李明"},
                                     {"phone", "13912345678"},
                                     {"relation", "父亲"},
                                     {"status", "在园"},
                                     {"remark", ""}},
                                &d);
        if (t < 0) return out;
        ms.push_back(t);
        children.push_back(d["id"].get<std::int64_t>());
        if (i >= 30 && chr::steady_clock::now() - t0 > chr::seconds(20)) break;
    }
    out.childCreate = percentiles(std::move(ms));
    json items = json::array();
    for (std::size_t k = 0; k < 30; ++k)
        items.push_back(json{{"child_id", children[k]}, {"checked", true}, {"temperature", 36.5}});
    ms.clear();
    const auto t1 = chr::steady_clock::now();
    for (int day = 1; day <= std::min(rounds, 100); ++day) {
        const double t = c.post("/api/morning-checks/batch",
                                json{{"date", shiftDay(todayISO(), -day)}, {"class_id", classID}, {"items", items}});
        if (t < 0) return out;
        ms.push_back(t);
        if (day >= 10 && chr::steady_clock::now() - t1 > chr::seconds(20)) break;
    }
    out.morningBatch = percentiles(std::move(ms));
    return out;
}

// Fewer decimals as the value grows: 9.876 gives 9.88, 42.37 gives 42.4 and 315.2 gives 315.
std::string fmtMs(double v) {
    if (v < 0) return "error";
    char buf[32];
    if (v < 10) std::snprintf(buf, sizeof buf, "%.2f", v);
    else if (v < 100) std::snprintf(buf, sizeof buf, "%.1f", v);
    else std::snprintf(buf, sizeof buf, "%.0f", v);
    return buf;
}

std::string fmtStats(Stats s) {
    if (s.p50 < 0) return "error";
    return fmtMs(s.p50) + " / " + fmtMs(s.p99);
}

// Exports of 100 000 rows (the morning checks and the log, by turns) from
// that many clients at once
// while one more client reads short lists: the reads' p50 / p99, the peak
// resident memory meanwhile (VmHWM, reset first) and when the last export
// was answered.
struct ExportLoad {
    Stats reads;
    double peakMB = 0, seconds = 0;
    int answered = 0;
};

ExportLoad measureExports(const std::string& base, const httplib::Headers& auth, pid_t pid, int exports) {
    ExportLoad out;
    std::ofstream(("/proc/" + std::to_string(pid) + "/clear_refs").c_str()) << "5";
    std::atomic<int> left{exports}, answered{0};
    const auto t0 = chr::steady_clock::now();
    std::vector<std::thread> downloads;
    for (int i = 0; i < exports; ++i)
        downloads.emplace_back([&, i] {
            Client e(base);
            e.auth = auth;
            e.http.set_read_timeout(600, 0);
            if (e.get(i % 2 ? "/api/exports/logs" : "/api/exports/morning-checks") >= 0) ++answered;
            --left;
        });
    Client c(base);
    c.auth = auth;
    const char* lists[] = {"/api/children", "/api/classes", "/api/notices", "/api/users"};
    std::vector<double> ms;
    for (std::size_t i = 0; left > 0; ++i) {
        const double t = c.get(lists[i % std::size(lists)]);
        if (t < 0) return out;
        ms.push_back(t);
    }
    for (auto& t : downloads) t.join();
    out.seconds = chr::duration<double>(chr::steady_clock::now() - t0).count();
    out.reads = percentiles(std::move(ms));
    out.peakMB = memoryMB(pid).second;
    out.answered = answered;
    return out;
}

Column benchServer(const Server& s, const Options& o, std::vector<std::string>& rows) {
    Column col;
    auto put = [&](const std::string& row, const std::string& value) {
        if (std::find(rows.begin(), rows.end(), row) == rows.end()) rows.push_back(row);
        col[row] = value;
    };
    const fs::path dir = fs::path(o.work) / s.name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy(o.data, dir, fs::copy_options::recursive);
    for (const auto& e : fs::directory_iterator(dir / "backups")) fs::remove_all(e.path());
    std::cerr << s.name << ": measuring on " << dir << "\n";

    // A first start brings the copy's file up to the server's schema (a newer
    // program adds its tables and indexes once); then the day's copy it took is
    // removed so the next start is the first of the day again.
    const fs::path daily = dir / "backups" / ("sproutdesk_" + todayCompact() + ".db");
    auto waitForDaily = [&] {
        const auto t0 = chr::steady_clock::now();
        while (!fs::exists(daily) && chr::steady_clock::now() - t0 < chr::seconds(120))
            std::this_thread::sleep_for(chr::milliseconds(20));
        std::this_thread::sleep_for(chr::milliseconds(200));
    };
    Process p = spawnServer(s.binary, dir.string());
    put("start-up on the generated file (ms; once, with any upgrade)", fmtMs(p.startMs));
    const auto upgradeStarted = chr::steady_clock::now();
    // A program that fills the log's indexes of an older file in the
    // background: wait for them before measuring, and say how long they took.
    {
        auto db =
            sd::store::Database::openURI(sd::store::fileURI((dir / "data" / "sproutdesk.db").string()) + "?mode=ro");
        // The marks this server's schema has (an older one has fewer), those
        // at 0, and the two background indexes: done when all marks are 0.
        const char* marks = "key IN ('log_text_below', 'log_tally_below', 'log_use_below')";
        const std::int64_t kept = db->queryInt(std::string("SELECT COUNT(*) FROM sys_config WHERE ") + marks);
        auto state = [&] {
            return db->queryInt(std::string("SELECT (SELECT COUNT(*) FROM sys_config WHERE ") + marks +
                                " AND CAST(value AS INTEGER) = 0) + (SELECT COUNT(*) FROM sqlite_master WHERE name IN "
                                "('idx_log_module', 'idx_log_username'))");
        };
        if (kept == 0) {
            put("log indexes filled after the first line (s)", "—");
        } else {
            while (state() < kept + 2 && chr::steady_clock::now() - upgradeStarted < chr::minutes(15))
                std::this_thread::sleep_for(chr::milliseconds(250));
            char secs[32];
            std::snprintf(secs, sizeof secs, "%.1f",
                          chr::duration<double>(chr::steady_clock::now() - upgradeStarted).count());
            put("log indexes filled after the first line (s)", secs);
        }
        db->close();
    }
    waitForDaily();
    stopServer(p);
    auto megabytes = [](const fs::path& path) {
        std::error_code ec;
        const auto size = fs::file_size(path, ec);
        char mb[32];
        std::snprintf(mb, sizeof mb, "%.0f", ec ? 0.0 : static_cast<double>(size) / 1e6);
        return std::string(mb);
    };
    put("database file after the upgrade, stopped (MB)", megabytes(dir / "data" / "sproutdesk.db"));
    for (const auto& e : fs::directory_iterator(dir / "backups")) fs::remove_all(e.path());

    // The first start of a day takes the daily copy; wait for it before the
    // later starts so they find it.
    p = spawnServer(s.binary, dir.string());
    put("start-up, first of the day (ms)", fmtMs(p.startMs));
    const auto copyStarted = chr::steady_clock::now();
    waitForDaily();
    char copyMs[32];
    std::snprintf(copyMs, sizeof copyMs, "%.0f",
                  chr::duration<double, std::milli>(chr::steady_clock::now() - copyStarted).count() - 200);
    put("daily copy done after the first line (ms)", copyMs);
    put("daily copy's size (MB)", megabytes(dir / "backups" / ("sproutdesk_" + todayCompact() + ".db")));
    stopServer(p);
    std::vector<double> later;
    for (int i = 0; i < o.laterStarts; ++i) {
        p = spawnServer(s.binary, dir.string());
        later.push_back(p.startMs);
        if (i + 1 < o.laterStarts) stopServer(p);
    }
    std::sort(later.begin(), later.end());
    put("start-up, later the same day (ms, median)", fmtMs(later[later.size() / 2]));

    Client c(p.baseURL);
    c.auth = {{"Authorization", "Bearer " + login(c)}};
    std::string day;
    if (auto res = c.http.Get("/api/logs?page_size=1", c.auth); res && res->status == 200) {
        const json j = json::parse(res->body);
        for (const auto& item : j["data"]["list"]) day = item["created_at"].get<std::string>().substr(0, 10);
    }
    if (day.empty()) day = "2026-01-01";
    auto expand = [&](std::string path) {
        path = replaceAll(path, "{day}", day);
        path = replaceAll(path, "{month}", day.substr(0, 7));
        path = replaceAll(path, "{from30}", shiftDay(day, -30));
        path = replaceAll(path, "{lastyear}", std::to_string(std::stoi(day.substr(0, 4)) - 1));
        return encodeQuery(path);
    };

    auto wanted = [&](const char* name) {
        return o.only.empty() || std::string(name).find(o.only) != std::string::npos;
    };
    for (const auto& e : kEndpoints)
        if (wanted(e.name))
            put(std::string(e.name) + "  p50 / p99 (ms)", fmtStats(measure(c, expand(e.path), o.rounds)));

    for (const auto& u : kUnderLoad) {
        if (!wanted(u.name)) continue;
        std::atomic<bool> stop{false};
        const std::string bg = u.background ? expand(u.background) : "";
        Process second;
        httplib::Headers secondAuth = c.auth;
        if (u.otherServer) {
            second = spawnServer(s.binary, dir.string());
            Client l(second.baseURL);
            secondAuth = {{"Authorization", "Bearer " + login(l)}};
        }
        const std::string bgBase = u.otherServer ? second.baseURL : p.baseURL;
        std::vector<std::thread> readers;
        for (int i = 0; i < u.readers; ++i)
            readers.emplace_back([&] {
                Client other(bgBase);
                other.auth = secondAuth;
                while (!stop) other.get(bg);
            });
        std::this_thread::sleep_for(chr::milliseconds(50));
        std::vector<std::unique_ptr<Client>> own;
        std::vector<Client*> measured;
        if (u.connections == 1) measured.push_back(&c);
        for (int i = 0; u.connections > 1 && i < u.connections; ++i) {
            own.push_back(std::make_unique<Client>(p.baseURL));
            own.back()->auth = c.auth;
            measured.push_back(own.back().get());
        }
        const Stats st = measure(measured, expand(u.path), o.rounds);
        std::string figure = fmtStats(st);
        if (u.connections > 1 && st.p50 >= 0) {
            char over[48];
            std::snprintf(over, sizeof over, "; %.1f %% over 1 ms", 100 * st.overOneMs);
            figure += over;
        }
        put(std::string(u.name) + "  p50 / p99 (ms)", figure);
        stop = true;
        for (auto& t : readers) t.join();
        stopServer(second);
    }

    if (wanted("child create") || wanted("morning batch of 30")) {
        const WriteStats writes = measureWrites(c, o.rounds);
        put("child create  p50 / p99 (ms)", fmtStats(writes.childCreate));
        put("morning batch of 30  p50 / p99 (ms)", fmtStats(writes.morningBatch));
    }

    for (const int n : {8, 40}) {
        if (!wanted("exports of 100 000 rows at once")) break;
        const ExportLoad e = measureExports(p.baseURL, c.auth, p.pid, n);
        const std::string what = std::to_string(n) + " exports of 100 000 rows at once: ";
        put(what + "list reads  p50 / p99 (ms)", fmtStats(e.reads));
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.1f", e.peakMB);
        put(what + "peak RSS (MB)", buf);
        std::snprintf(buf, sizeof buf, "%d of %d, %.1f s", e.answered, n, e.seconds);
        put(what + "answered, the last after", buf);
    }

    const auto [rss, peak] = memoryMB(p.pid);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f / %.1f", rss, peak);
    put("RSS after the load / peak (MB)", buf);
    stopServer(p);
    fs::remove_all(dir);
    return col;
}

}  // namespace

int main(int argc, char** argv) {
    // Without this, writing to a connection the server has closed would end the benchmark. An
    // ignored signal also stays ignored across the spawn, so the servers inherit the setting.
    signal(SIGPIPE, SIG_IGN);
    const Options o = parse(argc, argv);
    std::vector<std::string> rows;
    std::vector<Column> cols;
    try {
        fs::create_directories(o.work);
        // The servers run one after another and never compete for the machine; they meet only in
        // the table.
        for (const auto& s : o.servers) cols.push_back(benchServer(s, o, rows));
        // Removes the directory itself, a --work one included, so it should hold nothing else.
        fs::remove_all(o.work);
    } catch (const std::exception& e) {
        std::cerr << "sproutdesk-bench: " << e.what() << "\n";
        return 1;
    }
    // Nothing goes to stdout before all servers are done; progress and errors use stderr, so the
    // output can be saved as a clean Markdown table.
    std::printf("| What |");
    for (const auto& s : o.servers) std::printf(" %s |", s.name.c_str());
    std::printf("\n|---|");
    for (std::size_t i = 0; i < o.servers.size(); ++i) std::printf("---|");
    std::printf("\n");
    for (const auto& r : rows) {
        std::printf("| %s |", r.c_str());
        for (const auto& c : cols) {
            auto it = c.find(r);
            // A row that another server produced but this one did not is left blank.
            std::printf(" %s |", it == c.end() ? "" : it->second.c_str());
        }
        std::printf("\n");
    }
    return 0;
}
