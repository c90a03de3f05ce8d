#pragma once
// Receipts for payments: printed by the principal, numbered from the year's
// sequence at the first print and kept, every print counted and logged. A
// voided payment's receipt says so and never gets a new number.
#include <vector>

#include "api/route.h"

namespace sd::api {

std::vector<Route> receiptRoutes();

}  // namespace sd::api
