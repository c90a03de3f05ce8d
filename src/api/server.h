#pragma once
// The local API server: the route table, the middleware chain and the
// handlers of every subject (one source file per subject). It listens on
// 127.0.0.1 only.
#include <httplib.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/context.h"
#include "api/response.h"
#include "resources/bundle.h"
#include "session/manager.h"
#include "store/database.h"

namespace sd::api {

constexpr int kPreferredPort = 19701;

class Server;
// A member handler (&Server::handleLogin) or any callable of that shape.
using Handler = std::function<void(Server&, Context&)>;

enum class Access { Public, LoggedIn, Principal };

struct Route {
    const char* method;
    const char* path;  // segments; ":name" matches one segment
    Access access;
    Handler handler;
};

class Server {
public:
    // Not yet listening. webApp, when given, is served for GET requests
    // outside /api (the headless program).
    Server(store::Database& db, std::string backupDir, const resources::Bundle* webApp = nullptr);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Listens on 127.0.0.1:19701, or on a free loopback port when that is
    // taken, and serves in the background. Returns once it accepts requests.
    void Start();
    std::string BaseURL() const { return baseURL_; }
    int Port() const { return port_; }
    // Stops accepting and waits at most 3 seconds for requests in flight.
    void Shutdown();

    session::Manager& sessions() { return sessions_; }

    // The complete route table, in registration order.
    static const std::vector<Route>& routes();
    // One more route, matched after the table; tests use it for handlers
    // that misbehave. Call before requests arrive.
    void addRoute(Route route) { extraRoutes_.push_back(std::move(route)); }

    // Appends one operation-log entry; a failure never reaches the caller.
    void writeLog(std::int64_t userID, const std::string& username, const std::string& module,
                  const std::string& action, const std::string& target, const std::string& detail);

    // --- handlers (one file per subject) ---
    // about.cpp
    void handleHealth(Context& c);
    void handleAbout(Context& c);
    // auth.cpp
    void handleLogin(Context& c);
    void handleLogout(Context& c);
    void handleProfile(Context& c);
    void handleChangePassword(Context& c);
    // logs.cpp
    void handleLogList(Context& c);
    // users.cpp
    void handleUserList(Context& c);
    void handleUserCreate(Context& c);
    void handleUserResetPassword(Context& c);
    // classes.cpp
    void handleClassList(Context& c);
    void handleClassCreate(Context& c);
    void handleClassUpdate(Context& c);
    void handleClassDelete(Context& c);
    void handleClassOptions(Context& c);
    // children.cpp
    void handleChildList(Context& c);
    void handleChildDetail(Context& c);
    void handleChildCreate(Context& c);
    void handleChildUpdate(Context& c);
    void handleChildDelete(Context& c);
    void handleChildOptions(Context& c);
    void handleClassChildren(Context& c);

private:
    void dispatch(const httplib::Request& req, httplib::Response& res);
    bool authRequired(Context& c);
    bool principalOnly(Context& c);
    bool serveWebApp(const httplib::Request& req, httplib::Response& res);

    store::Database& db_;
    session::Manager sessions_;
    const std::string backupDir_;
    const resources::Bundle* webApp_;
    std::vector<Route> extraRoutes_;
    std::unique_ptr<httplib::Server> http_;
    std::thread listener_;
    std::atomic<bool> stopping_{false};
    std::string baseURL_;
    int port_ = 0;
};

inline std::unique_ptr<Server> New(store::Database& db, std::string backupDir,
                                   const resources::Bundle* webApp = nullptr) {
    return std::make_unique<Server>(db, std::move(backupDir), webApp);
}

}  // namespace sd::api
