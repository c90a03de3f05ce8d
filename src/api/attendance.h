#pragma once
// Pick-up attendance: today's roster of one class, check-in, check-out with
// the registered-collector test and proxy collection, and leave; then the
// record list and the monthly summary, whose filters and queries the exports
// and the dashboard reuse.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/context.h"
#include "api/list_page.h"
#include "api/route.h"

namespace sd::api {

// The roster object of one class for the day: every child "在园" with its
// attendance row of that day (if any) and the counters.
json queryAttendanceRoster(store::Executor& db, std::int64_t classID, const std::string& day);

// Whether the person collecting is one of the child's registered
// collectors: the guardian exactly, or any part of the registered text.
bool isRegisteredCollector(const std::string& person, const std::string& guardian, const std::string& pickupList);

struct AttendanceFilter {
    std::int64_t classID = 0;  // 0: all classes (after the class scope)
    std::string dateFrom;      // first day, inclusive (2026-01-31)
    std::string dateTo;        // last day, inclusive
    std::string keyword;       // part of the child's name or number
};

// The record list's filters, class scope applied and the days defaulted;
// nullopt when the scope refuses the caller.
std::optional<AttendanceFilter> attendanceFilters(const Context& c);

// attendanceRow pages, newest day first; page and pageSize are used as given.
ListPage queryAttendanceList(store::Executor& db, const AttendanceFilter& filter, std::int64_t page,
                             std::int64_t pageSize, RowSink* sink = nullptr);

struct SummaryFilter {
    std::int64_t classID = 0;  // 0: all classes (after the class scope)
    std::string month;         // seven bytes, as 2026-03; matched literally
    std::string keyword;       // part of the child's name or number
};

// The summary's filters: the class scope applied, and a month that is not
// seven bytes long replaced by the current one; nullopt when refused.
std::optional<SummaryFilter> attendanceSummaryFilters(const Context& c);

// attendanceSummaryRow pages, one per child, by class and then child; the
// total counts children. page and pageSize are used as given.
ListPage queryAttendanceSummary(store::Executor& db, const SummaryFilter& filter, std::int64_t page,
                                std::int64_t pageSize, RowSink* sink = nullptr);

std::vector<Route> attendanceRoutes();        // roster, check-in, check-out, leave
std::vector<Route> attendanceRecordRoutes();  // record list, summary

}  // namespace sd::api
