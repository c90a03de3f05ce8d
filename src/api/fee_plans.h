#pragma once
// Fee plans: who owes a fee item and what a day of leave gives back of it.
// An item is "全员" (every child on the books owes it) or "选报" (only the
// children whose enrolment covers the month); its daily refund times the
// month's leave days, at most the item's amount, comes off what is due. An
// item without a plan is "全员" with no refund, so the figures of a
// kindergarten that uses no plan are those of the plain arrears report. The
// arrears report and the refund list reuse the lookups below. Principal only.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "api/route.h"
#include "store/database.h"

namespace sd::api {

constexpr const char* kScopeAll = "全员";
constexpr const char* kScopeChosen = "选报";

// A live fee item with its plan.
struct PlanItem {
    std::int64_t id = 0;
    std::string name;
    std::int64_t amount = 0;  // default_amount, fen
    std::string scope = kScopeAll;
    std::int64_t dailyRefund = 0;  // fen per leave day
};

// The live items in display order (sort, then id).
std::vector<PlanItem> loadPlan(store::Executor& db);

// Whether any item is "选报" or gives a refund: without either every child
// owes the same sum and nothing is given back.
bool planMatters(const std::vector<PlanItem>& plan);

// One child's month: the items it owes and what its leave days give back.
struct MonthCharge {
    std::int64_t owed = 0;
    std::int64_t refund = 0;
    std::int64_t due() const { return owed - refund; }
};

// The refund of one item for a number of leave days: never above its amount.
std::int64_t itemRefund(const PlanItem& item, std::int64_t leaveDays);

// enrolled: the "选报" items whose enrolment covers the month.
MonthCharge monthCharge(const std::vector<PlanItem>& plan, const std::set<std::int64_t>& enrolled,
                        std::int64_t leaveDays);

// The ids in a comma-separated list as group_concat writes it.
std::set<std::int64_t> idSet(const std::string& commaList);

// SQL on an enrolment e: it covers the month bound twice after it.
constexpr const char* kEnrolmentCovers = "e.from_month <= ? AND (e.until_month = '' OR e.until_month >= ?)";

// SQL on a child c: the comma-separated ids of the items whose enrolment
// covers the month (bound twice), or NULL.
constexpr const char* kEnrolledItems =
    "(SELECT group_concat(e.item_id) FROM fee_enrolment e WHERE e.child_id = c.id AND e.from_month <= ? "
    "AND (e.until_month = '' OR e.until_month >= ?))";

// SQL on a child c: the month's days with leave registered; binds the
// month's first and past-last day texts (monthDays).
constexpr const char* kLeaveDays =
    "(SELECT COUNT(*) FROM attendance a WHERE a.child_id = c.id AND a.att_date >= ? AND a.att_date < ? "
    "AND a.is_deleted = 0 AND a.leave_type IN ('病假', '事假'))";

std::vector<Route> feePlanRoutes();

}  // namespace sd::api
