#pragma once
// The registers kept on paper for the inspectors: a class's morning checks
// and attendance of a month, its attendance of a day, and the month's
// arrears. Each reads what its screen's list reads, whole and class by
// class, for the print views to lay out; nothing is written.
#include <vector>

#include "api/route.h"

namespace sd::api {

std::vector<Route> registerRoutes();

}  // namespace sd::api
