#pragma once
// One request on its way through the chain: what the router matched, the
// account that authRequired attached, the services a handler may use, and
// the causes of server errors (kept for diagnosis, never sent).
#include <httplib.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/current_user.h"
#include "api/services.h"

namespace sd::api {

struct Context {
    const httplib::Request& req;
    httplib::Response& res;
    Services& svc;
    std::map<std::string, std::string> pathParams = {};
    std::optional<currentUser> user = {};
    std::string token = {};                // the bearer token, once authRequired accepted it
    std::vector<std::string> errors = {};  // causes of a serverError
    bool answered = false;

    store::Database& db() const { return svc.db; }
};

}  // namespace sd::api
