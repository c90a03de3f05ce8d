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

struct ArrearsReport {
    ListPage page;  // arrearsRow, by class then child
    std::int64_t dueTotal = 0;
    std::int64_t paidTotal = 0;
    std::int64_t arrearsTotal = 0;  // due − paid over all matching children, never below 0
};

// Every child owes the sum of the live fee items' default amounts; every
// valid payment of the month counts against it, whatever its item.
ArrearsReport queryArrears(store::Executor& db, const ArrearsFilter& filter, std::int64_t page, std::int64_t pageSize);

std::vector<Route> arrearsRoutes();

}  // namespace sd::api
