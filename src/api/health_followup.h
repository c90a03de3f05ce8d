#pragma once
// The follow-up register of absences for illness: every sick-leave day with
// its symptom and diagnosis, what the follow-up found, the day the child came
// back (its next check-in) and whether a return note was seen. Its list, the
// export and the follow-up form read and write through here.
#include <cstdint>
#include <string>
#include <vector>

#include "api/attendance.h"
#include "api/context.h"
#include "api/list_page.h"
#include "api/route.h"

namespace sd::api {

// followupRow pages, newest day first, under the attendance record list's
// filters (attendanceFilters); page and pageSize are used as given.
ListPage queryFollowups(store::Executor& db, const AttendanceFilter& filter, std::int64_t page, std::int64_t pageSize,
                        RowSink* sink = nullptr);

std::vector<Route> healthFollowupRoutes();  // register, follow-up of one day

}  // namespace sd::api
