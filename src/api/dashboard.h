#pragma once
// The start page in one call: today's figures and the latest records of the
// whole kindergarten (the principal) or of the caller's class (a teacher).
// It only reads.
#include <cstdint>
#include <string>
#include <vector>

#include "api/context.h"
#include "api/route.h"

namespace sd::api {

struct dashboardRecord {
    std::string time;  // 08:05
    std::string type;  // "晨检", "签到" or "缴费"
    std::string className, childName, summary, operatorName;
};

// Each kind: up to five of today's records, for one class when oneClass.
std::vector<dashboardRecord> dashboardMorning(store::Executor& db, const std::string& today, std::int64_t classID,
                                              bool oneClass);
std::vector<dashboardRecord> dashboardCheckIn(store::Executor& db, const std::string& today, std::int64_t classID,
                                              bool oneClass);
std::vector<dashboardRecord> dashboardPayment(store::Executor& db, const std::string& today, std::int64_t classID,
                                              bool oneClass);

std::vector<Route> dashboardRoutes();

}  // namespace sd::api
