#pragma once
// The operation log as the list and its export read it.
#include <cstdint>
#include <string>
#include <vector>

namespace sd::api {

// The filters of the log list; empty members filter nothing.
struct LogFilter {
    std::string dateFrom;  // first day, inclusive (2026-01-31)
    std::string dateTo;    // last day, inclusive
    std::string username;  // part of the login name
    std::string module;    // exact module word
    std::string keyword;   // part of the target or the detail
};

struct logRow {
    std::int64_t id = 0;
    std::string username, module, action, target, detail, createdAt;
};

struct LogPage {
    std::vector<logRow> rows;  // newest first
    std::int64_t total = 0;    // matching rows over all pages
};

}  // namespace sd::api
