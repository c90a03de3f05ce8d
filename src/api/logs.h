#pragma once
// The filters of the operation log, shared by its list and its export.
#include <string>

namespace sd::api {

// Empty members filter nothing.
struct LogFilter {
    std::string dateFrom;  // first day, inclusive (2026-01-31)
    std::string dateTo;    // last day, inclusive
    std::string username;  // part of the login name
    std::string module;    // exact module word
    std::string keyword;   // part of the target or the detail
};

}  // namespace sd::api
