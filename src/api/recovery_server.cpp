/*
 * Stands in for the real server while the database file can't be used: it reports the problem,
 * lists the backup copies found sound, and restores one or tries again on request. A restore or
 * retry calls resume_; once that yields a Server, live_ points to it and serve passes it every
 * later request on the same port. mu_ guards the problem, the copy list and the checking flag.
 * restoreMu_ lets one restore or retry run at a time and is taken before mu_.
 */
#include "api/recovery_server.h"

#include <chrono>
#include <iostream>
#include <optional>

#include "api/middleware.h"
#include "api/response.h"
#include "api/server.h"
#include "store/backup_restore.h"
#include "util/os.h"
#include "util/text.h"

namespace sd::api {
namespace {

// How long Shutdown waits for the listener to stop before giving it up.
constexpr std::chrono::seconds kShutdownLimit{3};

#ifdef _WIN32
constexpr const char* kFolderOpener = "explorer.exe";
#else
constexpr const char* kFolderOpener = "xdg-open";
#endif

// The success envelope of the replies here, with code 0.
void answer(httplib::Response& res, json data) {
    writeJSON(res, 200, json{{"code", 0}, {"message", "success"}, {"data", std::move(data)}});
}

// The code in the body is the status times 100, so a 404 carries 40400.
void refuse(httplib::Response& res, int status, const std::string& message) {
    writeJSON(res, status, json{{"code", status * 100}, {"message", message}});
}

// What the user can do about a problem, in the page's words.
const char* advice(store::FileProblem p) {
    // A read-only folder or a full disk is cured outside the program and then retried; the other
    // problems lead to restoring a copy.
    switch (p) {
        case store::FileProblem::ReadOnly: return "请检查数据目录的写入权限，然后点击“重新检测”";
        case store::FileProblem::NoSpace: return "请清理磁盘空间，然后点击“重新检测”";
        default: return "请选择一个备份恢复；当前的数据库文件会改名保留，不会删除";
    }
}

}  // namespace

RecoveryServer::RecoveryServer(store::FileCheck check, std::string dbPath, std::string backupDir,
                               const resources::Bundle* webApp, Resume resume)
    : dbPath_(std::move(dbPath)),
      backupDir_(std::move(backupDir)),
      webApp_(webApp),
      resume_(std::move(resume)),
      check_(std::move(check)),
      http_(std::make_unique<net::HttpServer>(
          serverLimits(), [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); },
          [](net::Refusal why, const httplib::Request& req, httplib::Response& res) {
              refuseEarly(nullptr, why, req, res);
          },
          [this](const httplib::Request& req) {
              // Until the real server is live no request counts as long. The pointer is loaded
              // once, so the test and the call use the same value.
              const Server* live = live_.load();
              return live && live->expectsLong(req);
          })) {}

// Shutdown returns early if the server never started, so cancel_ is set here as well. The checker
// uses this object's members and must be joined before they go; destroying a joinable thread would
// also end the process.
RecoveryServer::~RecoveryServer() {
    Shutdown();
    cancel_ = true;
    if (checker_.joinable()) checker_.join();
}

// Tries the preferred port first, then port 0, where the system picks a free one; a preferred port
// of 0 or less goes straight to that. It listens on the loopback address only and throws when
// neither bind works.
void RecoveryServer::Start(int preferredPort) {
    std::string error;
    port_ = preferredPort > 0 ? http_->bind("127.0.0.1", preferredPort, error) : 0;
    if (port_ <= 0) {
        port_ = http_->bind("127.0.0.1", 0, error);
        if (port_ <= 0) throw std::runtime_error("listen tcp 127.0.0.1:0: " + error);
    }
    baseURL_ = "http://127.0.0.1:" + std::to_string(port_);
    {
        std::lock_guard lock(mu_);
        // Begins before the listener starts, so the first state request already sees that copies
        // are being checked.
        checkCopiesLocked();
    }
    http_->start();
    started_ = true;
}

// Hashing and checking every copy takes a while on a big file: the page
// shows at once and asks again until they are checked.
void RecoveryServer::checkCopiesLocked() {
    // The caller holds mu_. Nothing starts when a copy can't mend the problem, a check is running,
    // or a list exists; an empty result is looked for again at the next failed retry.
    if (!store::copyMends(check_.problem) || checking_ || !copies_.empty()) return;
    if (checker_.joinable()) checker_.join();  // it has left the lock: checking_ is false
    checking_ = true;
    checker_ = std::thread([this] {
        // The slow work runs without mu_, so state can answer meanwhile. The list and the flag
        // then change under one lock, and the page never sees the check finished without its
        // result.
        auto copies = store::soundCopies(dbPath_, backupDir_, &cancel_);
        std::lock_guard lock(mu_);
        copies_ = std::move(copies);
        checking_ = false;
    });
}

// True when the listener stopped in time or there was nothing to do. The exchange lets only one
// call do the work; a later one returns true at once, whatever the first one's outcome.
bool RecoveryServer::Shutdown() {
    if (!started_ || stopping_.exchange(true)) return true;
    cancel_ = true;
    if (http_->stop(kShutdownLimit)) return true;
    // The listener is handed over instead of being destroyed here, and http_ is empty from now on.
    abandonListener(std::move(http_));
    return false;
}

void RecoveryServer::serve(const httplib::Request& req, httplib::Response& res) {
    // Once live, the real server answers in full, without the routing, error handling and CORS
    // headers below.
    if (Server* live = live_.load()) return live->handle(req, res);
    try {
        // A true result means preRouting has already answered, so route must not run.
        if (!preRouting(req, res, port_, stopping_.load())) route(req, res);
    } catch (...) {
        recover(req, res, std::current_exception());
    }
    setCORSHeaders(req, res);
}

void RecoveryServer::route(const httplib::Request& req, httplib::Response& res) {
    const bool get = req.method == "GET", post = req.method == "POST";
    if (get && req.path == "/api/health") return answer(res, json{{"status", "recovery"}});
    if (get && req.path == "/api/recovery") return state(res);
    if (post && req.path == "/api/recovery/restore") return restore(req, res);
    if (post && req.path == "/api/recovery/retry") return retry(res);
    if (post && req.path == "/api/recovery/open-dir") return openDir(res);
    // Must come after the routes above: the rest of the API needs the database and gets 503, while
    // other paths fall through to the web page.
    if (req.path == "/api" || util::startsWith(req.path, "/api/"))
        return refuse(res, 503, "数据库文件无法使用，请先从备份恢复");
    if (!serveWebApp(webApp_, req, res)) {
        res.status = 404;
        res.set_content("404 page not found", "text/plain; charset=utf-8");
    }
}

void RecoveryServer::state(httplib::Response& res) {
    // Held for the whole reply, so the problem, the flag and the copies belong together.
    std::lock_guard lock(mu_);
    json copies = json::array();
    for (const auto& c : copies_)
        copies.push_back(json{{"file_name", c.name},
                              {"size", c.size},
                              {"created_at", c.createdAt},
                              {"sha256_recorded", !c.sha256.empty()}});
    answer(res, json{{"message", store::describe(check_.problem)},
                     {"advice", advice(check_.problem)},
                     {"restorable", store::copyMends(check_.problem)},
                     {"db_path", dbPath_},
                     {"backup_dir", backupDir_},
                     {"checking", checking_},
                     {"copies", std::move(copies)}});
}

// A copy listed as sound goes in place of the data file, and the start goes on.
void RecoveryServer::restore(const httplib::Request& req, httplib::Response& res) {
    // Parsing without exceptions turns bad JSON into a discarded value, which the object test
    // below refuses with 400.
    const json body = json::parse(req.body, nullptr, false);
    if (!body.is_object() || !body.contains("file_name") || !body["file_name"].is_string())
        return refuse(res, 400, "参数格式不正确");
    const std::string name = body["file_name"].get<std::string>();
    // Held until the start has been tried again, so a double click waits here and then finds live_
    // set.
    std::lock_guard turn(restoreMu_);
    if (live_) return answer(res, json{{"resumed", true}});  // a restore before this one went through
    std::optional<store::SoundCopy> chosen;
    {
        // Released before the file work, which keeps state responsive; resumeLocked also takes mu_
        // and would deadlock if it were still held.
        std::lock_guard lock(mu_);
        if (!store::copyMends(check_.problem)) return refuse(res, 400, "当前问题无法通过恢复备份解决");
        if (checking_) return refuse(res, 409, "正在检查备份，请稍候");
        // The requested name is only compared with the checked list and never becomes a path; the
        // match is copied out for use after the lock.
        for (const auto& c : copies_)
            if (c.name == name) chosen = c;
    }
    if (!chosen) return refuse(res, 404, "备份文件不存在");
    std::string aside;
    try {
        aside = store::putCopyInPlace(*chosen, dbPath_);
    } catch (const store::RestoreRefused&) {
        return refuse(res, 400, "备份文件校验失败，无法恢复");
    } catch (const std::exception& e) {
        std::cerr << "recovery: restore " << name << ": " << e.what() << std::endl;
        return refuse(res, 500, std::string("恢复失败: ") + e.what());
    }
    std::cerr << "recovery: restored " << name << ", the damaged file kept as " << aside << std::endl;
    // Can be false although the copy is in place: the start failed again, and state then shows the
    // new problem.
    const bool resumed = resumeLocked();
    answer(res, json{{"resumed", resumed}, {"aside_name", aside}});
}

void RecoveryServer::retry(httplib::Response& res) {
    std::lock_guard turn(restoreMu_);
    // If a restore has already gone through, live_ ends the test and no second start is tried.
    answer(res, json{{"resumed", live_ || resumeLocked()}});
}

// The caller holds restoreMu_ but not mu_. resume_ gets the port already bound and returns the
// running server, or null with the new finding in now.
bool RecoveryServer::resumeLocked() {
    store::FileCheck now;
    Server* live = resume_(port_, now);
    if (live) {
        live_ = live;
        return true;
    }
    std::lock_guard lock(mu_);
    // Stored first, because checkCopiesLocked decides by the new problem whether copies are worth
    // checking.
    check_ = now;
    checkCopiesLocked();
    return false;
}

void RecoveryServer::openDir(httplib::Response& res) {
    std::string why;
    // The folder is one argument of its own: no shell ever reads it.
    if (!os::startDetached(kFolderOpener, {backupDir_}, why)) return refuse(res, 500, "打开备份目录失败: " + why);
    answer(res, json{{"backup_dir", backupDir_}});
}

}  // namespace sd::api
