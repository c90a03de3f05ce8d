/*
 * Answers the register requests with JSON for the print views. The class registers share one path:
 * registerClasses() settles which classes may be shown, the month or day is read next, and one
 * object per class is built and handed to answer(), which adds the kindergarten's details. The
 * helpers that return nullopt have already sent the refusal, so a handler must return at once. The
 * arrears register has no class loop and replies by itself.
 */
#include "api/registers.h"

#include <algorithm>
#include <optional>

#include "api/arrears.h"
#include "api/attendance.h"
#include "api/children.h"
#include "api/classes.h"
#include "api/current_user.h"
#include "api/kindergarten.h"
#include "api/morning.h"
#include "api/payments.h"
#include "api/response.h"
#include "util/clock.h"

namespace sd::api {

namespace {

constexpr const char* kNoClass = "当前账号未绑定班级，请联系园长";
constexpr const char* kBadMonth = "月份格式不正确";

struct ClassRef {
    std::int64_t id = 0;
    std::string name;
};

// The classes a register covers: the one asked for, or with none asked
// (the principal's "all classes") every class with children in it. Answers
// the refusal itself and returns nullopt when there is nothing to print.
std::optional<std::vector<ClassRef>> registerClasses(Context& c) {
    // A class_id that is missing or not a number arrives here as 0. Below, a scope.classID above 0
    // means one class and 0 means all of them.
    const ClassScope scope = classScope(getUser(c), queryInt(c, "class_id"));
    if (!scope.allowed) {
        forbidden(c, kNoClass);
        return std::nullopt;
    }
    if (kindergartenInfo(c.db()).name.empty()) {
        badRequest(c, kKindergartenNameMissing);
        return std::nullopt;
    }
    std::vector<ClassRef> out;
    // Reads all classes on one page even when a single one is asked for; the choice is made in the
    // loop.
    for (const json& row : queryClasses(c.db(), ClassFilter{}, 1, kExportPageSize).list) {
        const std::int64_t id = row["id"].get<std::int64_t>();
        // An asked class is kept even when it has no children. With classes 1 (12 children) and 2
        // (none), class_id=2 gives class 2, while no class_id gives class 1 alone.
        const bool asked = scope.classID > 0 ? id == scope.classID : row["child_count"].get<std::int64_t>() > 0;
        if (asked) out.push_back(ClassRef{.id = id, .name = row["name"].get<std::string>()});
    }
    // Only an asked class that is not found is refused. When all classes are wanted and none has
    // children, the empty vector goes on and the reply carries an empty "classes" array.
    if (scope.classID > 0 && out.empty()) {
        badRequest(c, "班级不存在");
        return std::nullopt;
    }
    return out;
}

// The month of the query, the current one when none is given.
std::optional<std::string> registerMonth(Context& c) {
    std::string month = queryStr(c, "month");
    // Keeps the first seven characters, so "2024-03-15" becomes "2024-03".
    if (month.empty()) month = util::today().substr(0, 7);
    // Callers append "-01" and "-31" to this text, so it must have the right form before it leaves
    // here.
    if (!validMonth(month)) {
        badRequest(c, kBadMonth);
        return std::nullopt;
    }
    return month;
}

// The children "在园" of a class in roster order (oldest record first).
json classChildren(store::Executor& db, std::int64_t classID) {
    json list =
        queryChildren(db, ChildFilter{.classID = classID, .status = "在园", .keyword = ""}, 1, kExportPageSize).list;
    // Turns the order of queryChildren() round; without this step the roster would print newest
    // first.
    std::reverse(list.begin(), list.end());
    json out = json::array();
    for (const json& ch : list)
        out.push_back(json{{"child_id", ch["id"]}, {"child_no", ch["child_no"]}, {"name", ch["name"]}});
    return out;
}

json kindergartenJson(store::Executor& db) {
    const KindergartenInfo k = kindergartenInfo(db);
    return json{{"name", k.name}, {"address", k.address}, {"phone", k.phone}};
}

// The head holds what differs between registers, its month or date. A "kindergarten" or "classes"
// key in it would be overwritten.
void answer(Context& c, json head, json classes) {
    head["kindergarten"] = kindergartenJson(c.db());
    head["classes"] = std::move(classes);
    ok(c, head);
}

// Every check of the month, class by class, beside the class's children.
void handleMorningRegister(Context& c) {
    const auto classes = registerClasses(c);
    if (!classes) return;
    const auto month = registerMonth(c);
    if (!month) return;
    json out = json::array();
    for (const ClassRef& cl : *classes) {
        // The upper bound is "-31" for every month, so no month length is worked out: as text,
        // "2024-02-29" still sorts before "2024-02-31".
        const MorningFilter f{.classID = cl.id,
                              .dateFrom = *month + "-01",
                              .dateTo = *month + "-31",
                              .keyword = "",
                              .abnormalOnly = false};
        // Children and checks are read separately, so a child without a check that month still has
        // a line.
        out.push_back(json{{"class_id", cl.id},
                           {"class_name", cl.name},
                           {"children", classChildren(c.db(), cl.id)},
                           {"checks", queryMorningList(c.db(), f, 1, kExportPageSize).list}});
    }
    answer(c, json{{"month", *month}}, std::move(out));
}

// One day's roster of each class: times, collectors, proxies, leave.
void handleAttendanceDayRegister(Context& c) {
    const auto classes = registerClasses(c);
    if (!classes) return;
    std::string day = queryDate(c, "date");
    // queryDate() gives "" for an invalid date as well as a missing one, so "2024-02-30" yields
    // today's register. The reply's "date" tells which day was used.
    if (day.empty()) day = util::today();
    json out = json::array();
    for (const ClassRef& cl : *classes) {
        json roster = queryAttendanceRoster(c.db(), cl.id, day);
        roster["class_name"] = cl.name;
        out.push_back(std::move(roster));
    }
    answer(c, json{{"date", day}}, std::move(out));
}

// Every attendance row of the month, class by class, beside the children.
void handleAttendanceMonthRegister(Context& c) {
    const auto classes = registerClasses(c);
    if (!classes) return;
    const auto month = registerMonth(c);
    if (!month) return;
    json out = json::array();
    for (const ClassRef& cl : *classes) {
        const AttendanceFilter f{.classID = cl.id, .dateFrom = *month + "-01", .dateTo = *month + "-31", .keyword = ""};
        out.push_back(json{{"class_id", cl.id},
                           {"class_name", cl.name},
                           {"children", classChildren(c.db(), cl.id)},
                           {"records", queryAttendanceList(c.db(), f, 1, kExportPageSize).list}});
    }
    answer(c, json{{"month", *month}}, std::move(out));
}

// The whole arrears list of the screen's filters, with its totals.
void handleArrearsRegister(Context& c) {
    // This handler does not pass through registerClasses(), so it tests the name itself.
    if (kindergartenInfo(c.db()).name.empty()) return badRequest(c, kKindergartenNameMissing);
    const ArrearsFilter filter = arrearsFilters(c);
    if (!validMonth(filter.period)) return badRequest(c, kBadMonth);
    ArrearsReport report = queryArrears(c.db(), filter, 1, kExportPageSize);
    ok(c, json{{"kindergarten", kindergartenJson(c.db())},
               {"period", filter.period},
               {"list", std::move(report.page.list)},
               {"total", report.page.total},
               {"due_total", report.dueTotal},
               {"paid_total", report.paidTotal},
               {"arrears_total", report.arrearsTotal},
               {"refund_total", report.refundTotal}});
}

}  // namespace

// A logged-in user is enough for the class registers because registerClasses() applies the user's
// own scope; arrears have no such narrowing and need the principal.
std::vector<Route> registerRoutes() {
    return {
        {"GET", "/api/registers/morning-checks", Access::LoggedIn, handleMorningRegister},
        {"GET", "/api/registers/attendance-day", Access::LoggedIn, handleAttendanceDayRegister},
        {"GET", "/api/registers/attendance-month", Access::LoggedIn, handleAttendanceMonthRegister},
        {"GET", "/api/registers/arrears", Access::Principal, handleArrearsRegister},
    };
}

}  // namespace sd::api
