#pragma once
// The morning health checks: one class's roster of a day, the batch that
// saves it (locked for teachers once saved), and the record list that the
// export and the dashboard read through the same filters and query.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/context.h"
#include "api/list_page.h"
#include "api/route.h"

namespace sd::api {

struct MorningFilter {
    std::int64_t classID = 0;  // 0: all classes (after the class scope)
    std::string dateFrom;      // first day, inclusive (2026-01-31)
    std::string dateTo;        // last day, inclusive
    std::string keyword;       // part of the child's name
    bool abnormalOnly = false;
};

// The list's filters from the query string, class scope applied and the
// days defaulted; nullopt when the scope refuses the caller.
std::optional<MorningFilter> morningFilters(const Context& c);

// morningRow pages, newest day first; page and pageSize are used as given.
ListPage queryMorningList(store::Executor& db, const MorningFilter& filter, std::int64_t page, std::int64_t pageSize,
                          RowSink* sink = nullptr);

// The roster object of one class on one day: every child "在园" with its
// check of that day (if any), its leave of that day (leave_type and symptom,
// empty without one) and the four counters.
json queryMorningRoster(store::Executor& db, std::int64_t classID, const std::string& date);

// A temperature as stored: tenths rounded half away from zero; 0 means 36.5.
double roundTemperature(double celsius);

std::vector<Route> morningRoutes();

}  // namespace sd::api
