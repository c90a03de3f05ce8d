#pragma once
// Staff accounts as the principal manages them: the list, creation (a new
// teacher takes over its class) and password resets.
#include <cstdint>
#include <string>
#include <vector>

#include "api/context.h"
#include "api/list_page.h"
#include "api/route.h"

namespace sd::api {

struct UserFilter {
    std::string keyword;  // part of the login or real name
};

UserFilter userFilters(const Context& c);

// Oldest account first.
ListPage queryUsers(store::Executor& db, const UserFilter& filter, std::int64_t page, std::int64_t pageSize,
                    RowSink* sink = nullptr);

std::vector<Route> userRoutes();

}  // namespace sd::api
