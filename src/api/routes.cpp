// Every route of the API, subject by subject. Public routes first; all the
// others need a live session, and the principal's need that role too.
#include "api/about.h"
#include "api/arrears.h"
#include "api/attendance.h"
#include "api/auth.h"
#include "api/backups.h"
#include "api/children.h"
#include "api/children_import.h"
#include "api/classes.h"
#include "api/dashboard.h"
#include "api/exports.h"
#include "api/fee_items.h"
#include "api/fee_plans.h"
#include "api/fee_refunds.h"
#include "api/health_alerts.h"
#include "api/health_followup.h"
#include "api/kindergarten.h"
#include "api/logs.h"
#include "api/morning.h"
#include "api/notices.h"
#include "api/payments.h"
#include "api/receipts.h"
#include "api/registers.h"
#include "api/route.h"
#include "api/users.h"

namespace sd::api {

// The order of the subjects is the order of matching. Where a fixed segment and a ":name" segment
// could both match a path, the route with the fixed one has to come first, or it is never reached.
const std::vector<Route>& apiRoutes() {
    // Built on the first call and only once, even with several threads calling, as the language
    // guarantees for a local static. The returned reference stays valid until the program ends.
    static const std::vector<Route> table = [] {
        std::vector<Route> all;
        // The elements of an initializer list are const, so the rows are copied into the table and
        // not moved.
        for (const std::vector<Route>& subject : {
                 aboutRoutes(),          authRoutes(),         childImportRoutes(), childRoutes(),
                 classRoutes(),          morningRoutes(),      attendanceRoutes(),  attendanceRecordRoutes(),
                 healthFollowupRoutes(), healthAlertRoutes(),  userRoutes(),        logRoutes(),
                 backupRoutes(),         kindergartenRoutes(), noticeRoutes(),      feeItemRoutes(),
                 paymentRoutes(),        receiptRoutes(),      arrearsRoutes(),     registerRoutes(),
                 feePlanRoutes(),        feeRefundRoutes(),    dashboardRoutes(),   exportRoutes(),
             })
            all.insert(all.end(), subject.begin(), subject.end());
        return all;
    }();
    return table;
}

}  // namespace sd::api
