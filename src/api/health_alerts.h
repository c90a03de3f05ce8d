#pragma once
// Outbreak alerts: when, in one class, enough children show the same symptom
// (named on a sick leave, or seen at an abnormal morning check) on one day or
// within a few days, an alert is raised for the principal and the class's
// teacher and stays open until someone marks it handled.
#include <cstdint>
#include <string>
#include <vector>

#include "api/context.h"
#include "api/route.h"

namespace sd::api {

// The settings that raise an alert (sys_config, group "health").
struct AlertThresholds {
    std::int64_t dayChildren = 3;     // children with the symptom on one day
    std::int64_t windowChildren = 5;  // children with it within windowDays
    std::int64_t windowDays = 3;      // days of that window, the last included
};
// The stored settings; a missing or unusable value keeps its default.
AlertThresholds alertThresholds(store::Executor& db);

// The symptoms an abnormal morning check shows: 发热 at 37.3 ℃ or more, and
// every symptom of the list (but 其他) that its note names.
std::vector<std::string> morningSymptoms(double temperature, const std::string& note);

// One symptom in one class that reached a threshold on the window ending at
// lastDay; the children are those with it in that window.
struct OutbreakCluster {
    std::string symptom;
    std::string lastDay;
    std::vector<std::int64_t> childIDs;
};

// Every cluster in the class whose window ends on day or on the days after
// it that a case on day still counts for (never after today), read only.
std::vector<OutbreakCluster> findOutbreaks(store::Executor& db, std::int64_t classID, const std::string& day,
                                           const AlertThresholds& limits);

// After a case of day was recorded in the class: raises an alert for each
// new cluster, and adds the children to the alert (open or handled) that
// already covers its symptom within the window. Returns the number of
// alerts raised.
std::int64_t raiseOutbreakAlerts(store::Database& db, std::int64_t classID, const std::string& day);

// The same after the write of a case has been done: a failure is reported on
// stderr and leaves the write answered as it was.
void raiseAlertsAfterCase(store::Database& db, std::int64_t classID, const std::string& day);

// "YYYY-MM-DD" moved by days (calendar days); the text unchanged when it is
// not a valid date.
std::string shiftDay(const std::string& day, int days);

std::vector<Route> healthAlertRoutes();  // open alerts, mark handled, the thresholds

}  // namespace sd::api
