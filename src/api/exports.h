#pragma once
// The spreadsheet downloads under /api/exports: each is its list's filters
// and query function plus a column table, sent through sendExport. Only the
// principal may export.
#include <vector>

#include "api/context.h"
#include "api/route.h"

namespace sd::api {

void exportChildren(Context& c);
void exportClasses(Context& c);
void exportMorningChecks(Context& c);
void exportAttendanceRecords(Context& c);
void exportAttendanceSummary(Context& c);
void exportHealthFollowups(Context& c);
void exportNotices(Context& c);
void exportPayments(Context& c);
void exportFeeRefunds(Context& c);
void exportUsers(Context& c);
void exportLogs(Context& c);

std::vector<Route> exportRoutes();

}  // namespace sd::api
