#pragma once
// What the desktop program serves when its data file cannot be used: the
// recovery page's few endpoints in place of the API, on the same loopback
// address with the same Host and Origin checks. There is no login: the
// files belong to the computer account that runs the program, and the
// accounts are inside the file that failed. Once a copy is in place (or the
// user has mended the folder or freed the disk), the normal start-up goes
// on in the same process and every later request goes to its server.
#include <httplib.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/http_server.h"
#include "resources/bundle.h"
#include "store/file_check.h"

namespace sd::api {

class Server;

class RecoveryServer {
public:
    // Opens the data file as a start does; on success returns the server
    // that takes the requests over (serving on port, which this one keeps
    // listening on), else nullptr with check telling what is wrong now.
    using Resume = std::function<Server*(int port, store::FileCheck& check)>;

    RecoveryServer(store::FileCheck check, std::string dbPath, std::string backupDir, const resources::Bundle* webApp,
                   Resume resume);
    ~RecoveryServer();
    RecoveryServer(const RecoveryServer&) = delete;
    RecoveryServer& operator=(const RecoveryServer&) = delete;

    // As Server::Start; the copies in backups/ are checked in the background.
    void Start(int preferredPort);
    std::string BaseURL() const { return baseURL_; }
    // As Server::Shutdown, for this listener and the requests it handed over.
    bool Shutdown();

private:
    void serve(const httplib::Request& req, httplib::Response& res);
    void route(const httplib::Request& req, httplib::Response& res);
    void state(httplib::Response& res);
    void restore(const httplib::Request& req, httplib::Response& res);
    void retry(httplib::Response& res);
    void openDir(httplib::Response& res);
    // Under mu_: starts checking the copies when they could mend the problem.
    void checkCopiesLocked();
    // Under restoreMu_: the normal start-up, and the hand-over when it succeeds.
    bool resumeLocked();

    const std::string dbPath_, backupDir_;
    const resources::Bundle* webApp_;
    const Resume resume_;

    std::mutex mu_;  // the fields below
    store::FileCheck check_;
    std::vector<store::SoundCopy> copies_;
    bool checking_ = false;

    std::mutex restoreMu_;  // one restore or retry at a time
    std::atomic<Server*> live_{nullptr};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> cancel_{false};
    std::thread checker_;
    std::unique_ptr<net::HttpServer> http_;
    bool started_ = false;
    std::string baseURL_;
    int port_ = 0;
};

}  // namespace sd::api
