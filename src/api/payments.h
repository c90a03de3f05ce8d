#pragma once
// Payments: registered once, never edited; a wrong one is voided with a
// reason and stays listed. The list, its export and the arrears report read
// them; money is integer fen throughout.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/context.h"
#include "api/list_page.h"
#include "api/route.h"

namespace sd::api {

// Exactly 7 characters, a year and a two-digit month 01 to 12: 2026-01.
bool validMonth(std::string_view text);

// Fen as yuan with two decimals: 60000 gives "600.00".
std::string yuanText(std::int64_t fen);
// The same for the log: "600.00 元".
std::string formatMoney(std::int64_t fen);

struct PaymentFilter {
    std::int64_t classID = 0;  // above 0: the children now in that class
    std::string period;        // exact month; empty: any
    std::string keyword;       // part of the child's name or number
    std::string method;        // exact; empty: any
};

PaymentFilter paymentFilters(const Context& c);

// Newest registration first, voided payments included and marked; payments
// of deleted children are left out.
ListPage queryPayments(store::Executor& db, const PaymentFilter& filter, std::int64_t page, std::int64_t pageSize,
                       RowSink* sink = nullptr);

std::vector<Route> paymentRoutes();

}  // namespace sd::api
