#pragma once
// The public health check and the product's about box.
#include <vector>

#include "api/route.h"

namespace sd::api {

std::vector<Route> aboutRoutes();

}  // namespace sd::api
