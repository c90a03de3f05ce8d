#include "api/server.h"

#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <iostream>
#include <mutex>

#include "api/middleware.h"
#include "api/response.h"
#include "resources/encoding.h"
#include "util/crypto.h"
#include "util/text.h"

namespace sd::api {
namespace {

constexpr std::chrono::seconds kShutdownLimit{3};
constexpr int kWorkers = 32;
constexpr std::size_t kMaxBody = 8 * 1024 * 1024;

// Servers whose requests outlived the shutdown limit. Their threads still use
// them, so they are kept (reachably) until the process ends.
void abandon(std::unique_ptr<httplib::Server> http) {
    static std::mutex mu;
    static auto* graveyard = new std::vector<std::unique_ptr<httplib::Server>>();
    std::lock_guard lock(mu);
    graveyard->push_back(std::move(http));
}

void notFoundText(httplib::Response& res) {
    res.status = 404;
    res.set_content("404 page not found", "text/plain; charset=utf-8");
}

}  // namespace

Server::Server(store::Database& db, std::string backupDir, const resources::Bundle* webApp)
    : services_{db, sessions_, std::move(backupDir)}, webApp_(webApp), http_(std::make_unique<httplib::Server>()) {
    router_.add(apiRoutes());
    http_->new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    // Short keep-alive: shutdown waits for idle connections, and a browser's
    // idle connections must not hold workers for long.
    http_->set_keep_alive_timeout(1);
    http_->set_payload_max_length(kMaxBody);
    http_->set_tcp_nodelay(true);
    // The defaults add SO_REUSEPORT, which would let a second copy of the
    // program share the port with another database behind it.
    http_->set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });

    http_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        return preRouting(req, res, port_, stopping_.load()) ? httplib::Server::HandlerResponse::Handled
                                                              : httplib::Server::HandlerResponse::Unhandled;
    });
    http_->set_post_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        setCORSHeaders(req, res);
    });
    http_->set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
        recover(req, res, ep);
    });

    const auto handler = [this](const httplib::Request& req, httplib::Response& res) { dispatch(req, res); };
    // Every method reaches our own router, which matches without regular
    // expressions; ".*" is anchored and cheap for httplib.
    http_->Get(".*", handler);
    http_->Post(".*", handler);
    http_->Put(".*", handler);
    http_->Delete(".*", handler);
    http_->Patch(".*", handler);
}

Server::~Server() {
    if (listener_.joinable()) Shutdown();
}

void Server::dispatch(const httplib::Request& req, httplib::Response& res) {
    std::map<std::string, std::string> params;
    const Route* route = router_.match(req.method, req.path, params);
    if (!route) {
        if (!serveWebApp(req, res)) notFoundText(res);
        return;
    }

    Context c{req, res, services_, std::move(params), std::nullopt, {}, {}, false};
    try {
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

bool Server::serveWebApp(const httplib::Request& req, httplib::Response& res) {
    if (!webApp_ || (req.method != "GET" && req.method != "HEAD")) return false;
    if (req.path == "/api" || util::startsWith(req.path, "/api/")) return false;
    const resources::File* f = webApp_->find(req.path == "/" ? "index.html" : req.path);
    if (!f) return false;
    res.status = 200;
    // A sized content provider is sent as it is: httplib would otherwise
    // compress every page load at brotli's slowest level (seconds per asset).
    // The compressed forms were made at build time.
    const resources::Encoded body = resources::pickEncoding(*webApp_, *f, req.get_header_value("Accept-Encoding"));
    if (!body.encoding.empty()) res.set_header("Content-Encoding", std::string(body.encoding));
    res.set_header("Vary", "Accept-Encoding");
    const std::string_view data = body.file->data;
    res.set_content_provider(data.size(), std::string(f->contentType),
                             [data](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 return sink.write(data.data() + offset, length);
                             });
    // index.html names the hashed assets: never cache it; the assets never change.
    res.set_header("Cache-Control", f->path == "index.html" ? "no-cache" : "max-age=31536000, immutable");
    return true;
}

void Server::Start(int preferredPort) {
    if (preferredPort > 0 && http_->bind_to_port("127.0.0.1", preferredPort)) {
        port_ = preferredPort;
    } else {
        port_ = http_->bind_to_any_port("127.0.0.1");
        if (port_ <= 0) throw std::runtime_error(std::string("listen tcp 127.0.0.1:0: ") + std::strerror(errno));
    }
    baseURL_ = "http://127.0.0.1:" + std::to_string(port_);
    listener_ = std::thread([this] { http_->listen_after_bind(); });
    // stop() issued before the loop runs would be lost: wait until it does.
    for (int i = 0; i < 5000 && !http_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!http_->is_running()) throw std::runtime_error("listen: the server did not start");
}

bool Server::Shutdown() {
    if (!listener_.joinable()) return true;
    stopping_ = true;
    http_->stop();
    // Join in a helper thread so that the wait can be limited.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::thread joiner([t = std::move(listener_), done]() mutable {
        t.join();
        done->set_value();
    });
    if (finished.wait_for(kShutdownLimit) == std::future_status::ready) {
        joiner.join();
        return true;
    }
    joiner.detach();
    abandon(std::move(http_));
    return false;
}

}  // namespace sd::api
