#include "api/server.h"

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "api/middleware.h"
#include "api/response.h"
#include "resources/encoding.h"
#include "util/crypto.h"
#include "util/text.h"

namespace sd::api {
namespace {

constexpr std::chrono::seconds kShutdownLimit{3};

void notFoundText(httplib::Response& res) {
    res.status = 404;
    res.set_content("404 page not found", "text/plain; charset=utf-8");
}

}  // namespace

// Servers whose requests outlived the shutdown limit. Their threads still use
// them, so they are kept (reachably) until the process ends.
void abandonListener(std::unique_ptr<net::HttpServer> http) {
    static std::mutex mu;
    static auto* graveyard = new std::vector<std::unique_ptr<net::HttpServer>>();
    std::lock_guard lock(mu);
    graveyard->push_back(std::move(http));
}

// Worker threads: a browser's idle keep-alive connections hold none, so
// these bound only the handlers that run at once.
net::Limits serverLimits() {
    net::Limits l;
    l.workers = 32;
    l.maxBody = 8 * 1024 * 1024;
    return l;
}

// What the HTTP layer refused before routing still gets the envelope: a body
// over the limit is a request the API cannot decode (400); the other limits
// keep their own status. A route that takes files names its own limit.
void refuseEarly(const Router* router, net::Refusal why, const httplib::Request& req, httplib::Response& res) {
    const int status = why == net::Refusal::BodyTooLarge ? 400 : net::statusOf(why);
    std::string message = "参数格式不正确";
    if (why == net::Refusal::BodyTooLarge) {
        std::map<std::string, std::string> params;
        const Route* route = router ? router->match(req.method, req.path, params).route : nullptr;
        if (route && route->bodyTooLarge) message = route->bodyTooLarge;
    }
    writeJSON(res, status, json{{"code", 40000}, {"message", message}});
    setCORSHeaders(req, res);
}

Server::Server(store::Database& db, std::string backupDir, const resources::Bundle* webApp)
    : backups_(db, backupDir),
      services_{db, sessions_, std::move(backupDir), backups_, gate_, exports_, progress_},
      webApp_(webApp),
      http_(std::make_unique<net::HttpServer>(
          serverLimits(), [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); },
          [this](net::Refusal why, const httplib::Request& req, httplib::Response& res) {
              refuseEarly(&router_, why, req, res);
          },
          [this](const httplib::Request& req) { return expectsLong(req); })) {
    router_.add(apiRoutes());
}

Server::~Server() {
    if (started_) Shutdown();
}

void Server::serve(const httplib::Request& req, httplib::Response& res) {
    try {
        if (!preRouting(req, res, port_, stopping_.load())) dispatch(req, res);
    } catch (...) {
        recover(req, res, std::current_exception());
    }
    setCORSHeaders(req, res);
}

void Server::dispatch(const httplib::Request& req, httplib::Response& res) {
    std::map<std::string, std::string> params;
    const Router::Match m = router_.match(req.method, req.path, params);
    const Route* route = m.route;
    if (!route) {
        if (!serveWebApp(webApp_, req, res)) notFoundText(res);
        return;
    }
    const auto started = std::chrono::steady_clock::now();
    struct Record {
        RunHistory& history;
        std::chrono::steady_clock::time_point started;
        ~Record() { history.record(std::chrono::steady_clock::now() - started); }
    } record{*m.history, started};

    Context c{.req = req, .res = res, .svc = services_, .pathParams = std::move(params)};
    std::optional<RequestGate::Share> share;
    try {
        // The whole request, token check included, sees one database: the
        // one before a restore or the one after it.
        if (!route->bypassesGate) share.emplace(gate_);
        if (route->access != Access::Public && !authRequired(c)) return;
        if (route->access == Access::Principal && !principalOnly(c)) return;
        route->handler(c);
        // A handler that forgets to answer would otherwise send an empty 200.
        if (!c.answered) serverError(c, std::string("no reply from ") + route->method + " " + route->path);
    } catch (const store::DatabaseError& e) {
        serverError(c, e.what());
    } catch (const util::CryptoError& e) {
        serverError(c, e.what());
    } catch (...) {
        recover(req, res, std::current_exception());
    }
}

// By what the route's recent requests took; a path no route matches is a
// file of the web application, served from memory.
bool Server::expectsLong(const httplib::Request& req) const {
    std::map<std::string, std::string> params;
    const Router::Match m = router_.match(req.method, req.path, params);
    return m.route && m.history->expectLong();
}

bool serveWebApp(const resources::Bundle* webApp, const httplib::Request& req, httplib::Response& res) {
    if (!webApp || (req.method != "GET" && req.method != "HEAD")) return false;
    if (req.path == "/api" || util::startsWith(req.path, "/api/")) return false;
    const resources::File* f = webApp->find(req.path == "/" ? "index.html" : req.path);
    if (!f) return false;
    res.status = 200;
    // The compressed forms were made at build time.
    const resources::Encoded body = resources::pickEncoding(*webApp, *f, req.get_header_value("Accept-Encoding"));
    if (!body.encoding.empty()) res.set_header("Content-Encoding", std::string(body.encoding));
    res.set_header("Vary", "Accept-Encoding");
    // No other page may show this one inside its own (clickjacking).
    res.set_header("Content-Security-Policy", "frame-ancestors 'none'");
    res.set_content(body.file->data.data(), body.file->data.size(), std::string(f->contentType));
    // index.html names the hashed assets: never cache it; the assets never change.
    res.set_header("Cache-Control", f->path == "index.html" ? "no-cache" : "max-age=31536000, immutable");
    return true;
}

void Server::adopt(int port) {
    port_ = port;
    baseURL_ = "http://127.0.0.1:" + std::to_string(port_);
}

void Server::Start(int preferredPort) {
    std::string error;
    port_ = preferredPort > 0 ? http_->bind("127.0.0.1", preferredPort, error) : 0;
    if (port_ <= 0) {
        port_ = http_->bind("127.0.0.1", 0, error);
        if (port_ <= 0) throw std::runtime_error("listen tcp 127.0.0.1:0: " + error);
    }
    baseURL_ = "http://127.0.0.1:" + std::to_string(port_);
    http_->start();
    started_ = true;
}

bool Server::Shutdown() {
    if (!started_ || stopping_.exchange(true)) return true;
    if (http_->stop(kShutdownLimit)) return true;
    abandonListener(std::move(http_));
    return false;
}

}  // namespace sd::api
