// The attendance record list and the monthly summary: they only read the
// rows that check-in, check-out and leave write.
#include "api/attendance.h"
#include "api/day_range.h"

namespace sd::api {
namespace {

// The class scope of both views refuses with one reply.
constexpr const char* kScopeRefused = "当前账号未绑定班级，请联系园长";
// Serves both as the length test on the month asked for and as the cut that takes the month out of
// today's date.
constexpr std::size_t kMonthBytes = 7;  // 2026-03

// c.is_deleted = 0, the class, and the name-or-number keyword.
Conditions childConditions(std::int64_t classID, const std::string& keyword, Conditions where) {
    // Both callers put c.is_deleted = 0 into where before passing it in, and only the class and
    // keyword tests are added here. The keyword clause has two placeholders, so the same pattern
    // is bound twice.
    const std::string like = likeValue(keyword);
    where.addIf(classID > 0, "c.class_id = ?", {classID})
        .addIf(!keyword.empty(), "(c.name LIKE ? OR c.child_no LIKE ?)", {like, like});
    return where;
}

// The record list takes its filters, class scope included, from attendanceFilters, so a refused
// caller is answered before any query runs.
void handleAttendanceList(Context& c) {
    const auto filter = attendanceFilters(c);
    if (!filter) return forbidden(c, kScopeRefused);
    const PageParams p = pageParams(c);
    paged(c, queryAttendanceList(c.db(), *filter, p.page, p.pageSize), p);
}

// Same order as the record list: scope first, then paging, then the query.
void handleAttendanceSummary(Context& c) {
    const auto filter = attendanceSummaryFilters(c);
    if (!filter) return forbidden(c, kScopeRefused);
    const PageParams p = pageParams(c);
    paged(c, queryAttendanceSummary(c.db(), *filter, p.page, p.pageSize), p);
}

}  // namespace

// The class that reaches the query is the one classScope settled on, not the class_id the request
// asked for.
std::optional<AttendanceFilter> attendanceFilters(const Context& c) {
    const ClassScope scope = classScope(getUser(c), queryInt(c, "class_id"));
    if (!scope.allowed) return std::nullopt;
    const DayRange days = dayRangeOrToday(queryDate(c, "date_from"), queryDate(c, "date_to"), today());
    return AttendanceFilter{
        .classID = scope.classID, .dateFrom = days.from, .dateTo = days.to, .keyword = queryStr(c, "keyword")};
}

ListPage queryAttendanceList(store::Executor& db, const AttendanceFilter& f, std::int64_t page, std::int64_t pageSize,
                             RowSink* sink) {
    // The tests name both a and c, so the count and the select must both join child. Because that
    // is an inner join, attendance rows of a deleted child vanish from the list and from its total
    // alike.
    Conditions where("a.is_deleted = 0 AND c.is_deleted = 0");
    where.add("a.att_date >= ?", {f.dateFrom}).add("a.att_date <= ?", {f.dateTo});
    where = childConditions(f.classID, f.keyword, std::move(where));
    // The count leaves out the class table because no filter touches cl; it only supplies a name.
    // Many rows share one att_date, so a.id breaks the tie and keeps the order fixed from page to
    // page.
    static const PageQuery q{
        .countFrom = "attendance a JOIN child c ON c.id = a.child_id",
        .select =
            "SELECT a.id, a.att_date, c.name AS child_name, c.child_no, cl.name AS class_name, a.check_in_at, "
            "a.check_out_at, a.pickup_person, a.proxy_name, a.proxy_relation, a.proxy_entrust, a.leave_type, "
            "a.operator_name FROM attendance a JOIN child c ON c.id = a.child_id LEFT JOIN class cl ON cl.id = "
            "c.class_id",
        .orderBy = "a.att_date DESC, a.id DESC"};
    // attendanceRow: one day of one child as the list and the export show it.
    return queryPage(db, q, where, page, pageSize, sink, [](const store::Row& r) {
        json row{{"id", r.integer("id")}};
        // Each key is both the column name in the SELECT and the name in the JSON, so a new field
        // must be added in both places.
        for (const char* key :
             {"att_date", "child_name", "child_no", "class_name", "check_in_at", "check_out_at", "pickup_person",
              "proxy_name", "proxy_relation", "proxy_entrust", "leave_type", "operator_name"})
            row[key] = r.text(key);
        return row;
    });
}

std::optional<SummaryFilter> attendanceSummaryFilters(const Context& c) {
    const ClassScope scope = classScope(getUser(c), queryInt(c, "class_id"));
    if (!scope.allowed) return std::nullopt;
    std::string month = queryStr(c, "month");
    // Only the length is tested: an empty month or "2026-3" (six bytes) becomes the current month,
    // while any seven-byte text is kept as given.
    if (month.size() != kMonthBytes) month = today().substr(0, kMonthBytes);
    return SummaryFilter{.classID = scope.classID, .month = month, .keyword = queryStr(c, "keyword")};
}

ListPage queryAttendanceSummary(store::Executor& db, const SummaryFilter& f, std::int64_t page, std::int64_t pageSize,
                                RowSink* sink) {
    // These conditions name only c, because they run against child alone in the count and inside
    // the page query below.
    const Conditions where = childConditions(f.classID, f.keyword, Conditions("c.is_deleted = 0"));
    ListPage out;
    // With a sink no count is run here; only the paged view needs a total.
    if (!sink) out.total = db.queryInt("SELECT COUNT(*) FROM child c WHERE " + where.sql(), where.params());

    // The page of children first, then only their rows of the month, each
    // child's found through (child_id, att_date): grouping every child's
    // whole history to keep twenty of them read the whole table. The month
    // is a byte prefix, so "%" and "_" in it match only themselves.
    const PrefixRange days = monthDays(f.month);
    // LIMIT sits inside the WITH part, so it counts children and not attendance rows. The date
    // tests belong to the LEFT JOIN: in a WHERE they would drop children without rows that month,
    // who now come out with zeros. leave_days counts any non-empty type, so two 病假, one 事假 and one
    // other leave give 4, 2 and 1. The values appended after the filter's follow the placeholders:
    // limit, offset, first day, then the exclusive upper bound.
    const std::string sql =
        "WITH page AS (SELECT c.id, c.child_no, c.name, cl.id AS class_key, cl.name AS class_name "
        "FROM child c LEFT JOIN class cl ON cl.id = c.class_id WHERE " +
        where.sql() +
        " ORDER BY cl.id ASC, c.id ASC LIMIT ? OFFSET ?) "
        "SELECT p.id, p.child_no, p.name, p.class_name, "
        "SUM(CASE WHEN a.check_in_at <> '' THEN 1 ELSE 0 END) AS attend_days, "
        "SUM(CASE WHEN a.check_out_at <> '' THEN 1 ELSE 0 END) AS check_out_days, "
        "SUM(CASE WHEN a.leave_type <> '' THEN 1 ELSE 0 END) AS leave_days, "
        "SUM(CASE WHEN a.leave_type = '病假' THEN 1 ELSE 0 END) AS sick_days, "
        "SUM(CASE WHEN a.leave_type = '事假' THEN 1 ELSE 0 END) AS personal_days "
        "FROM page p LEFT JOIN attendance a ON a.child_id = p.id AND a.is_deleted = 0 "
        "AND a.att_date >= ? AND a.att_date < ? "
        "GROUP BY p.id ORDER BY p.class_key ASC, p.id ASC";
    // attendanceSummaryRow
    const store::Params params =
        where.paramsWith({pageSize, PageParams{page, pageSize}.offset(), days.from, days.below});
    readRows(
        db, sql, params, sink,
        [](const store::Row& r) {
            return json{{"child_id", r.integer("id")},
                        {"child_no", r.text("child_no")},
                        {"child_name", r.text("name")},
                        {"class_name", r.text("class_name")},
                        {"attend_days", r.integer("attend_days")},
                        {"check_out_days", r.integer("check_out_days")},
                        {"leave_days", r.integer("leave_days")},
                        {"sick_days", r.integer("sick_days")},
                        {"personal_days", r.integer("personal_days")}};
        },
        out);
    return out;
}

// LoggedIn is enough here because the two filter functions narrow the class themselves; a new view
// of these rows must go through them too.
std::vector<Route> attendanceRecordRoutes() {
    return {
        {"GET", "/api/attendance", Access::LoggedIn, handleAttendanceList},
        {"GET", "/api/attendance/summary", Access::LoggedIn, handleAttendanceSummary},
    };
}

}  // namespace sd::api
