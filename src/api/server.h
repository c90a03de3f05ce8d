#pragma once
// The local API server: the route table, the middleware chain and the
// handlers of every subject (one source file per subject). It listens on
// 127.0.0.1 only.
#include <httplib.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "api/auth.h"
#include "api/context.h"
#include "api/list_page.h"
#include "api/logs.h"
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

    // Listens on 127.0.0.1:preferredPort, or on a free loopback port when that
    // is taken (or is 0), and serves in the background. Returns once it
    // accepts requests. Tests pass 0 so they never contend for 19701.
    void Start(int preferredPort = kPreferredPort);
    std::string BaseURL() const { return baseURL_; }
    int Port() const { return port_; }
    // Stops accepting and waits at most 3 seconds for requests in flight.
    // False when some were still running: this object must then outlive them.
    bool Shutdown();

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

    // --- accounts and the operation log: queries (auth.cpp, logs.cpp) ---
    // The live account of a login name (exact, case-sensitive).
    std::optional<LoginAccount> queryLoginAccount(const std::string& username);
    // Counts one wrong password in a single statement and sets the lock at
    // the fifth. lockedUntilSeen is the value the lock check passed: a lock
    // set since then by a concurrent failure is left alone.
    LoginFailure recordLoginFailure(std::int64_t userID, const std::string& lockedUntilSeen);
    // Clears the failure count and the lock after a right password; false
    // (nothing written) when a concurrent failure has locked the account.
    bool clearLoginFailures(std::int64_t userID, const std::string& lockedUntilSeen);
    std::optional<std::string> queryPasswordHash(std::int64_t userID);
    void updatePasswordHash(std::int64_t userID, const std::string& hash);
    // The log list and its export; page and pageSize are used as given.
    ListPage queryLogs(const LogFilter& filter, std::int64_t page, std::int64_t pageSize);

    // --- classes, children and accounts: queries (classes.cpp, children.cpp, users.cpp) ---
    // Database failures throw store::DatabaseError (a 500 reply), never read as "no".
    // A live class with this id, enabled or not.
    bool classExistsByID(std::int64_t classID);
    // The id of another live class with exactly this name, or 0.
    std::int64_t classByName(const std::string& name, std::int64_t leaveOutID);
    // A live account with role teacher.
    bool teacherExists(std::int64_t accountID);
    // Makes teacherID the one teacher of the class (0 or less: no teacher),
    // updating both sides; runs on the caller's transaction so that a failure
    // leaves neither side changed.
    void bindClassTeacher(store::Executor& tx, std::int64_t classID, std::int64_t teacherID);
    // status 0 or 1 filters on it; any other value lists all.
    ListPage queryClasses(const std::string& keyword, int status, std::int64_t page, std::int64_t pageSize);
    bool classExists(std::int64_t classID, bool enabledOnly);
    // classID 0 or less: all classes; no class scope applied here.
    ListPage queryChildren(std::int64_t classID, const std::string& status, const std::string& keyword,
                           std::int64_t page, std::int64_t pageSize);
    // The childRow of a live child.
    std::optional<json> childByID(std::int64_t childID);
    struct ScopedChild {
        std::int64_t id = 0;
        std::string name;
        bool ok = false;
    };
    // Whether the caller may act on this live child (the principal: any; a teacher: its class's).
    ScopedChild scopedChild(const currentUser& user, std::int64_t childID);
    ListPage queryUsers(const std::string& keyword, std::int64_t page, std::int64_t pageSize);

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
