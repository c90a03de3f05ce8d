#pragma once
// Children brought in from a workbook, for the principal: the template to
// fill, a preview of what a file holds (each row under the create's rules),
// and the import of its rows in one transaction.
#include <cstddef>
#include <vector>

#include "api/route.h"

namespace sd::api {

constexpr std::size_t kImportMaxBytes = 8 * 1024 * 1024;
constexpr std::size_t kImportMaxRows = 5000;

std::vector<Route> childImportRoutes();

}  // namespace sd::api
