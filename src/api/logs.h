#pragma once
// The operation log: one entry per change, login and export, written after
// the change; its list and export read it through one query.
#include <cstdint>
#include <string>
#include <vector>

#include "api/context.h"
#include "api/list_page.h"
#include "api/route.h"

namespace sd::api {

// Empty members filter nothing.
struct LogFilter {
    std::string dateFrom;  // first day, inclusive (2026-01-31)
    std::string dateTo;    // last day, inclusive
    std::string username;  // part of the login name
    std::string module;    // exact module word
    std::string keyword;   // part of the target or the detail
};

// The filters of GET /api/logs (and its export) from the query string.
LogFilter logFilters(const Context& c);

// Newest first; page and pageSize are used as given.
ListPage queryLogs(store::Executor& db, const LogFilter& filter, std::int64_t page, std::int64_t pageSize,
                   RowSink* sink = nullptr);

// Appends one entry in the name of the request's account; a failure never
// reaches the caller (the change itself is done).
void writeLog(const Context& c, const std::string& module, const std::string& action, const std::string& target,
              const std::string& detail);
// The same for an account that is not yet the request's (login).
void writeLogAs(store::Executor& db, std::int64_t userID, const std::string& username, const std::string& module,
                const std::string& action, const std::string& target, const std::string& detail);

std::vector<Route> logRoutes();

}  // namespace sd::api
