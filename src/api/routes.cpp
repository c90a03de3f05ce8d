#include "api/server.h"

namespace sd::api {

// Every route of the API with its access level. Public routes first; all the
// others need a live session, and the principal's need that role too.
const std::vector<Route>& Server::routes() {
    using A = Access;
    static const std::vector<Route> table = {
        {"GET", "/api/health", A::Public, &Server::handleHealth},
        {"GET", "/api/about", A::Public, &Server::handleAbout},
        {"POST", "/api/auth/login", A::Public, &Server::handleLogin},
        {"POST", "/api/auth/logout", A::LoggedIn, &Server::handleLogout},
        {"GET", "/api/auth/profile", A::LoggedIn, &Server::handleProfile},
        {"POST", "/api/auth/change-password", A::LoggedIn, &Server::handleChangePassword},
        {"GET", "/api/options/classes", A::LoggedIn, &Server::handleClassOptions},
        {"GET", "/api/options/children", A::LoggedIn, &Server::handleChildOptions},
        {"GET", "/api/children", A::LoggedIn, &Server::handleChildList},
        {"GET", "/api/children/:id", A::LoggedIn, &Server::handleChildDetail},
        {"POST", "/api/children", A::LoggedIn, &Server::handleChildCreate},
        {"PUT", "/api/children/:id", A::LoggedIn, &Server::handleChildUpdate},
        {"DELETE", "/api/children/:id", A::Principal, &Server::handleChildDelete},
        {"GET", "/api/classes", A::Principal, &Server::handleClassList},
        {"POST", "/api/classes", A::Principal, &Server::handleClassCreate},
        {"PUT", "/api/classes/:id", A::Principal, &Server::handleClassUpdate},
        {"DELETE", "/api/classes/:id", A::Principal, &Server::handleClassDelete},
        {"GET", "/api/classes/:id/children", A::Principal, &Server::handleClassChildren},
        {"GET", "/api/users", A::Principal, &Server::handleUserList},
        {"POST", "/api/users", A::Principal, &Server::handleUserCreate},
        {"POST", "/api/users/:id/reset-password", A::Principal, &Server::handleUserResetPassword},
        {"GET", "/api/logs", A::Principal, &Server::handleLogList},
    };
    return table;
}

}  // namespace sd::api
