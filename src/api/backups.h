#pragma once
// The principal's backup endpoints: the list of copies from backup_index,
// a copy on request, a restore from a listed copy, the backup folder's path,
// opening that folder in the desktop's file manager, and whether the
// background check found the database file damaged.
#include <vector>

#include "api/route.h"

namespace sd::api {

std::vector<Route> backupRoutes();

}  // namespace sd::api
