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
        {"GET", "/api/logs", A::Principal, &Server::handleLogList},
    };
    return table;
}

}  // namespace sd::api
