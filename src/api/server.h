#pragma once
// The local API server: listening on 127.0.0.1, the middleware chain,
// dispatch through the route table, and shutdown. It knows no subject; the
// subjects' routes come from routes.cpp.
#include <httplib.h>

#include <atomic>
#include <memory>
#include <string>

#include "api/route.h"
#include "api/router.h"
#include "api/services.h"
#include "net/http_server.h"
#include "resources/bundle.h"
#include "session/manager.h"
#include "store/database.h"

namespace sd::api {

constexpr int kPreferredPort = 19701;

class Server {
public:
    // Not yet listening. webApp, when given, is served for GET requests
    // outside /api (the headless program).
    Server(store::Database& db, std::string backupDir, const resources::Bundle* webApp = nullptr);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Listens on 127.0.0.1:preferredPort, or on a free loopback port when that
    // is taken (or is 0), and serves in the background. Returns once it
    // accepts requests. Tests pass 0 so they never contend for 19701.
    void Start(int preferredPort = kPreferredPort);
    // Serves through another listener on port instead (handle): the
    // recovery server hands its requests over once the data file is mended.
    void adopt(int port);
    void handle(const httplib::Request& req, httplib::Response& res) { serve(req, res); }
    // Whether a request is one that has lately run long (the listener gives
    // it a thread of its own).
    bool expectsLong(const httplib::Request& req) const;
    std::string BaseURL() const { return baseURL_; }
    int Port() const { return port_; }
    // Stops accepting and waits at most 3 seconds for requests in flight.
    // False when some were still running: this object must then outlive them.
    bool Shutdown();

    session::Manager& sessions() { return sessions_; }
    // Every copy of the database, the daily one and those on request.
    store::BackupService& backups() { return backups_; }
    Services& services() { return services_; }

    // One more route, matched after the table; tests use it for handlers
    // that misbehave. Call before requests arrive.
    void addRoute(Route route) { router_.add(route); }

private:
    // The middleware chain around dispatch: the pre-routing checks, the
    // recovery step and the CORS headers.
    void serve(const httplib::Request& req, httplib::Response& res);
    void dispatch(const httplib::Request& req, httplib::Response& res);

    session::Manager sessions_;
    store::BackupService backups_;
    RequestGate gate_;
    ExportTurns exports_;
    util::Progress progress_;
    Services services_;
    const resources::Bundle* webApp_;
    Router router_;
    std::unique_ptr<net::HttpServer> http_;
    bool started_ = false;
    std::atomic<bool> stopping_{false};
    std::string baseURL_;
    int port_ = 0;
};

// What every listener of the program shares: its limits, the envelope of
// what the HTTP layer refused (with the message of router's route, when one
// is given, for a body over the limit), and the web application's files for
// GET requests outside /api (false when the request is not one of them).
net::Limits serverLimits();
void refuseEarly(const Router* router, net::Refusal why, const httplib::Request& req, httplib::Response& res);
bool serveWebApp(const resources::Bundle* webApp, const httplib::Request& req, httplib::Response& res);
// A listener whose requests outlived the shutdown limit: kept until the process ends.
void abandonListener(std::unique_ptr<net::HttpServer> http);

inline std::unique_ptr<Server> New(store::Database& db, std::string backupDir,
                                   const resources::Bundle* webApp = nullptr) {
    return std::make_unique<Server>(db, std::move(backupDir), webApp);
}

}  // namespace sd::api
