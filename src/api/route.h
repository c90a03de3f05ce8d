#pragma once
// One row of the route table: the method, the path pattern, who may call it
// and its handler. Each subject exports its rows; routes.cpp joins them.
#include <functional>
#include <vector>

#include "api/context.h"

namespace sd::api {

using Handler = std::function<void(Context&)>;

enum class Access { Public, LoggedIn, Principal };

struct Route {
    const char* method;
    const char* path;  // segments; ":name" matches one segment
    Access access;
    Handler handler;
    // Every request holds a share of the request gate from its token check
    // to its reply, except these: the restore, which closes the gate itself
    // for the step that replaces the database, and copies on request, which
    // may wait for a restore's turn and must not keep it waiting meanwhile.
    bool bypassesGate = false;
    // The refusal of a body over the HTTP layer's limit, when this route
    // takes files and can say more than "参数格式不正确".
    const char* bodyTooLarge = nullptr;
};

// The complete table in matching order (routes.cpp).
const std::vector<Route>& apiRoutes();

}  // namespace sd::api
