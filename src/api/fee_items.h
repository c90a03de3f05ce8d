#pragma once
// Fee items: what the kindergarten charges, with a default amount per month
// (the sum of the live items is every child's due amount in the arrears
// report) and a display order. Principal only.
#include <vector>

#include "api/route.h"

namespace sd::api {

std::vector<Route> feeItemRoutes();

}  // namespace sd::api
