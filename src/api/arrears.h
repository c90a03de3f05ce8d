#pragma once
// The arrears report: for one month, what each child on the books (in the
// kindergarten or left, not graduated) owes, has paid and still owes, with
// totals over every matching child. It reads and writes nothing else.
#include <cstdint>
#include <string>
#include <vector>

#include "api/context.h"
#include "api/list_page.h"
#include "api/route.h"

namespace sd::api {

struct ArrearsFilter {
    std::string period;        // the month, 2026-01
    std::int64_t classID = 0;  // above 0: the children now in that class
    std::string keyword;       // part of the child's name or number
};

// The query string's filters; an empty period is the current month. The
// period is the caller's to check (validMonth).
ArrearsFilter arrearsFilters(const Context& c);

// The children of the report (conditions on child c): on the books, not
// graduated, and the class and keyword of the filter.
Conditions arrearsChildren(const ArrearsFilter& filter);

struct ArrearsReport {
    ListPage page;              // arrearsRow, by class then child
    std::int64_t dueTotal = 0;  // the sum of the rows' dues, all pages
    std::int64_t paidTotal = 0;
    std::int64_t refundTotal = 0;
    std::int64_t arrearsTotal = 0;  // due − paid over all matching children, never below 0
};

// A child owes the live "全员" items and the "选报" items its enrolment
// covers for the month, less what its leave days give back (fee plans);
// without plans that is the sum of every live item's default amount. Every
// valid payment of the month counts against it, whatever its item.
ArrearsReport queryArrears(store::Executor& db, const ArrearsFilter& filter, std::int64_t page, std::int64_t pageSize);

std::vector<Route> arrearsRoutes();

}  // namespace sd::api
