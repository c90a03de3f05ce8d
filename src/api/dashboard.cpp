// The dashboard. The four counts must succeed; the feed is best effort, one
// kind failing leaves the others.
#include "api/dashboard.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iostream>

#include "api/conditions.h"
#include "api/payments.h"
#include "api/response.h"

namespace sd::api {
namespace {

// Bound as the LIMIT of each feed read and, times three, the size of the whole feed: 15 records.
constexpr int kPerKind = 5;

// The child conditions of every dashboard read: a live child, and the class
// when the scope is one class.
Conditions childScope(const std::string& first, std::int64_t classID, bool oneClass) {
    // The query that uses this must alias child as c. The class condition comes after first, so
    // its parameter follows those that first needs.
    Conditions where(first);
    where.add("c.is_deleted = 0");
    where.addIf(oneClass, "c.class_id = ?", {classID});
    return where;
}

// today, then the scope's values, then more.
store::Params withDay(const std::string& day, const Conditions& where, std::initializer_list<store::Value> more = {}) {
    // The order must match the placeholders in the SQL: the day's ? opens the first fragment, the
    // class id follows, a LIMIT comes last. For class 7 and a limit of 5 the values are day, 7, 5.
    store::Params params{day};
    params.insert(params.end(), where.params().begin(), where.params().end());
    params.insert(params.end(), more);
    return params;
}

// The result is cut at 255 bytes, so texts of free length, such as a note, are appended by the
// caller and not passed through here. The pattern must be a literal that fits the argument types.
template <class... Args>
std::string format(const char* pattern, Args... args) {
    char buf[256];
    std::snprintf(buf, sizeof buf, pattern, args...);
    return buf;
}

// Runs one kind's read; a failure gives no records of that kind.
std::vector<dashboardRecord> feedOf(const std::function<std::vector<dashboardRecord>()>& read) {
    // Only database failures are swallowed; any other exception still ends the request.
    try {
        return read();
    } catch (const store::DatabaseError& e) {
        std::cerr << "dashboard feed read failed: " << e.what() << std::endl;
        return {};
    }
}

}  // namespace

std::vector<dashboardRecord> dashboardMorning(store::Executor& db, const std::string& today, std::int64_t classID,
                                              bool oneClass) {
    // The class filter and the class name both follow the child's present class_id, not the class
    // it had when the record was made.
    const Conditions where = childScope("m.check_date = ? AND m.is_deleted = 0", classID, oneClass);
    const store::Params params = withDay(today, where, {kPerKind});
    std::vector<dashboardRecord> out;
    // substr(…, 12, 5) cuts "08:05" out of "2026-01-31 08:05:09". The LEFT JOIN keeps a child
    // without a class in the feed, with an empty class name.
    for (const store::Row& r : db.query(
             "SELECT substr(m.created_at, 12, 5) AS time, IFNULL(cl.name, '') AS class_name, c.name AS child_name, "
             "m.temperature, m.abnormal, m.abnormal_note, m.checker_name FROM morning_check m "
             "JOIN child c ON c.id = m.child_id LEFT JOIN class cl ON cl.id = c.class_id WHERE " +
                 where.sql() + " ORDER BY m.id DESC LIMIT ?",
             params)) {
        std::string summary;
        if (r.integer("abnormal") == 1) {
            summary = format("体温 %.1f℃ · 晨检异常", r.real("temperature"));
            if (const std::string note = r.text("abnormal_note"); !note.empty()) summary += " · " + note;
        } else {
            summary = format("体温 %.1f℃ 正常", r.real("temperature"));
        }
        out.push_back(
            {r.text("time"), "晨检", r.text("class_name"), r.text("child_name"), summary, r.text("checker_name")});
    }
    return out;
}

std::vector<dashboardRecord> dashboardCheckIn(store::Executor& db, const std::string& today, std::int64_t classID,
                                              bool oneClass) {
    // An attendance row can exist without a check-in; the condition on check_in_at drops those,
    // whether the column is empty or NULL.
    const Conditions where =
        childScope("a.att_date = ? AND a.is_deleted = 0 AND a.check_in_at <> ''", classID, oneClass);
    const store::Params params = withDay(today, where, {kPerKind});
    std::vector<dashboardRecord> out;
    // Sorted by the check-in time, the column the shown time is cut from, where the other two
    // kinds sort by id.
    for (const store::Row& r :
         db.query("SELECT substr(a.check_in_at, 12, 5) AS time, IFNULL(cl.name, '') AS class_name, "
                  "c.name AS child_name, a.operator_name FROM attendance a JOIN child c ON c.id = a.child_id "
                  "LEFT JOIN class cl ON cl.id = c.class_id WHERE " +
                      where.sql() + " ORDER BY a.check_in_at DESC LIMIT ?",
                  params))
        out.push_back(
            {r.text("time"), "签到", r.text("class_name"), r.text("child_name"), "入园签到", r.text("operator_name")});
    return out;
}

std::vector<dashboardRecord> dashboardPayment(store::Executor& db, const std::string& today, std::int64_t classID,
                                              bool oneClass) {
    // paid_at is compared whole with the day, so it must hold a bare date. The time shown
    // therefore comes from created_at: when the row was entered.
    const Conditions where = childScope("p.paid_at = ? AND p.is_deleted = 0 AND p.void = 0", classID, oneClass);
    const store::Params params = withDay(today, where, {kPerKind});
    std::vector<dashboardRecord> out;
    // fee_item is joined with LEFT JOIN so that a payment whose item row is gone still appears,
    // with an empty item name before the amount.
    for (const store::Row& r :
         db.query("SELECT substr(p.created_at, 12, 5) AS time, IFNULL(cl.name, '') AS class_name, "
                  "c.name AS child_name, IFNULL(f.name, '') AS item_name, p.amount, p.operator FROM payment p "
                  "JOIN child c ON c.id = p.child_id LEFT JOIN class cl ON cl.id = c.class_id "
                  "LEFT JOIN fee_item f ON f.id = p.item_id WHERE " +
                      where.sql() + " ORDER BY p.id DESC LIMIT ?",
                  params))
        out.push_back({r.text("time"), "缴费", r.text("class_name"), r.text("child_name"),
                       r.text("item_name") + " ¥" + yuanText(r.integer("amount")), r.text("operator")});
    return out;
}

namespace {

void handleDashboard(Context& c) {
    // Needs the route's LoggedIn access: c.user is dereferenced without a check.
    const currentUser& user = *c.user;
    std::int64_t classID = 0;
    // The principal skips the scope, so a class_id in its query has no effect here and the figures
    // cover all classes. For a teacher of class 7, a class_id of 0 or 7 gives 7, and 8 is refused.
    if (!user.IsPrincipal()) {
        const ClassScope scope = classScope(&user, queryInt(c, "class_id"));
        if (!scope.allowed) return forbidden(c, "当前账号未绑定班级，请联系园长");
        classID = scope.classID;
    }
    const bool oneClass = classID > 0;
    // Read once, so that the counts and the feed agree on the day even when midnight passes during
    // the request.
    const std::string day = today();
    // For a teacher this counts its own class only: 1, or 0 when that class is disabled or
    // deleted.
    Conditions classes("is_deleted = 0 AND status = 1");
    classes.addIf(oneClass, "id = ?", {classID});
    const std::int64_t classCount =
        c.db().queryInt("SELECT COUNT(*) FROM class WHERE " + classes.sql(), classes.params());

    Conditions children("c.is_deleted = 0 AND c.status = '在园'");
    children.addIf(oneClass, "c.class_id = ?", {classID});
    const std::int64_t childCount =
        c.db().queryInt("SELECT COUNT(*) FROM child c WHERE " + children.sql(), children.params());

    // Here first must hold exactly one ?, for the day, and from must join child as c; withDay
    // binds the day and then the class id, if any.
    const auto scopedCount = [&](const std::string& from, const std::string& first) {
        const Conditions where = childScope(first, classID, oneClass);
        return c.db().queryInt("SELECT COUNT(*) FROM " + from + " WHERE " + where.sql(), withDay(day, where));
    };
    const std::int64_t checked = scopedCount("attendance a JOIN child c ON c.id = a.child_id",
                                             "a.att_date = ? AND a.is_deleted = 0 AND a.check_in_at <> ''");
    const std::int64_t abnormal = scopedCount("morning_check m JOIN child c ON c.id = m.child_id",
                                              "m.check_date = ? AND m.is_deleted = 0 AND m.abnormal = 1");
    const std::int64_t leave = scopedCount("attendance a JOIN child c ON c.id = a.child_id",
                                           "a.att_date = ? AND a.is_deleted = 0 AND a.leave_type <> ''");
    // A subset of the leave count above, not an addition to it.
    const std::int64_t sickLeave = scopedCount("attendance a JOIN child c ON c.id = a.child_id",
                                               "a.att_date = ? AND a.is_deleted = 0 AND a.leave_type = '病假'");
    // With no children the rate is 0 instead of a division by zero; 18 checked in of 24 gives 75.
    const double rate = childCount == 0 ? 0.0 : static_cast<double>(checked) / static_cast<double>(childCount) * 100;

    std::vector<dashboardRecord> feed;
    feed.reserve(3 * kPerKind);
    // The order of this list decides ties in the sort below. Each read runs in its own feedOf, so
    // a failed one adds nothing and the loop goes on.
    for (auto kind : {dashboardMorning, dashboardCheckIn, dashboardPayment}) {
        auto rows = feedOf([&] { return kind(c.db(), day, classID, oneClass); });
        feed.insert(feed.end(), rows.begin(), rows.end());
    }
    // Newest minute first; at the same minute a morning check stays before a
    // check-in before a payment, and each kind keeps its query order.
    std::stable_sort(feed.begin(), feed.end(),
                     [](const dashboardRecord& a, const dashboardRecord& b) { return a.time > b.time; });
    // Three reads of at most 5 rows fill this cap exactly. A fourth kind needs a larger factor
    // here and in the reserve, or the oldest records would be cut.
    if (feed.size() > 3 * kPerKind) feed.resize(3 * kPerKind);

    // Starts as an array so that a day without records is sent as [] and not as null.
    json records = json::array();
    for (const dashboardRecord& r : feed)
        records.push_back(json{{"time", r.time},
                               {"type", r.type},
                               {"class_name", r.className},
                               {"child_name", r.childName},
                               {"summary", r.summary},
                               {"operator", r.operatorName}});
    // today_expected repeats the child count, the divisor of the rate. The rate goes out as text
    // with one decimal, such as "75.0", while the counts stay numbers.
    ok(c, json{{"class_count", classCount},
               {"child_count", childCount},
               {"today_checked", checked},
               {"today_expected", childCount},
               {"attendance_rate", format("%.1f", rate)},
               {"abnormal_count", abnormal},
               {"leave_count", leave},
               {"sick_leave_count", sickLeave},
               {"records", std::move(records)}});
}

}  // namespace

// Open to every logged-in account; the limit to one class is applied in the handler, not by the
// route.
std::vector<Route> dashboardRoutes() {
    return {
        {"GET", "/api/dashboard", Access::LoggedIn, handleDashboard},
    };
}

}  // namespace sd::api
