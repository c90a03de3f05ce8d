#pragma once
// The refund list: for one month, each child's leave days (病假 / 事假) and
// what they give back of each fee item the child owes that month, with the
// total. Its children are those of the arrears report under the same filters,
// and the arrears report takes its refunds from here. Principal only.
#include <cstdint>
#include <string>
#include <vector>

#include "api/arrears.h"
#include "api/list_page.h"
#include "api/route.h"

namespace sd::api {

struct RefundReport {
    ListPage page;  // refundRow, by class, child, then item order
    std::int64_t refundTotal = 0;
};

// One row per child with leave in the month and item with a daily refund
// that the child owes then.
RefundReport queryRefunds(store::Executor& db, const ArrearsFilter& filter, std::int64_t page, std::int64_t pageSize,
                          RowSink* sink = nullptr);

// The month's refunds of every child meeting children (conditions on c).
std::int64_t refundTotal(store::Executor& db, const std::string& month, const Conditions& children);

std::vector<Route> feeRefundRoutes();

}  // namespace sd::api
