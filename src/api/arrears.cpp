// The arrears report. The totals are single aggregates over all matching
// children; the paid amount of a row is summed only for the rows of the page.
#include "api/arrears.h"

#include <algorithm>

#include "api/payments.h"

namespace sd::api {

ArrearsFilter arrearsFilters(const Context& c) {
    std::string period = queryStr(c, "period");
    // Keeps the year and month of today's date, so 2026-01-15 becomes 2026-01.
    if (period.empty()) period = today().substr(0, 7);
    return {period, queryInt(c, "class_id"), queryStr(c, "keyword")};
}

ArrearsReport queryArrears(store::Executor& db, const ArrearsFilter& f, std::int64_t page, std::int64_t pageSize) {
    // One amount for every child, read once and used for each row and for the total. SUM over no
    // rows is NULL, so IFNULL makes it 0 when there are no live fee items.
    const std::int64_t due = db.queryInt("SELECT IFNULL(SUM(default_amount), 0) FROM fee_item WHERE is_deleted = 0");

    // These conditions serve both the page and the paid total, so both queries must call the child
    // table c.
    Conditions where("c.is_deleted = 0 AND c.status IN ('在园', '离园')");
    where.addIf(f.classID > 0, "c.class_id = ?", {f.classID});
    const std::string like = likeValue(f.keyword);
    where.addIf(!f.keyword.empty(), "(c.name LIKE ? OR c.child_no LIKE ?)", {like, like});

    ArrearsReport out;
    // The ? of the paid subquery stands ahead of the WHERE clause, so the period is handed over
    // separately from the filter's own values.
    const PageQuery q{
        "child c",
        "SELECT c.id, c.child_no, c.name, IFNULL(cl.name, '') AS class_name, c.status, "
        "(SELECT IFNULL(SUM(p.amount), 0) FROM payment p WHERE p.child_id = c.id AND p.period = ? AND p.void = 0 "
        "AND p.is_deleted = 0) AS paid FROM child c LEFT JOIN class cl ON cl.id = c.class_id",
        {f.period},
        "c.class_id ASC, c.id ASC"};
    // arrearsRow
    out.page = queryPage(db, q, where, page, pageSize, [due](const store::Row& r) {
        const std::int64_t paid = r.integer("paid");
        // A row's arrears can go below 0: with 500 due and 600 paid it shows -100. Only the total
        // is held at 0.
        return json{{"child_id", r.integer("id")},     {"child_no", r.text("child_no")},
                    {"child_name", r.text("name")},    {"class_name", r.text("class_name")},
                    {"status", r.text("status")},      {"due", due},
                    {"paid", paid},                    {"arrears", due - paid}};
    });

    // Values are bound in the order of their ?: the period comes first in the SQL text, then those
    // of the shared conditions.
    store::Params params{f.period};
    params.insert(params.end(), where.params().begin(), where.params().end());
    // The join applies the child filter to the payments, so money paid by children outside the
    // report is left out of the total.
    out.paidTotal = db.queryInt(
        "SELECT IFNULL(SUM(p.amount), 0) FROM payment p JOIN child c ON c.id = p.child_id "
        "WHERE p.period = ? AND p.void = 0 AND p.is_deleted = 0 AND " +
            where.sql(),
        params);
    // page.total counts the matching children on all pages, not the rows returned: 30 children at
    // 1200 give 36000.
    out.dueTotal = out.page.total * due;
    // One child's overpayment offsets another's debt: with 100 due from each of two children who
    // paid 150 and 0, the rows show -50 and 100 and the total is 50.
    out.arrearsTotal = std::max<std::int64_t>(0, out.dueTotal - out.paidTotal);
    return out;
}

namespace {

void handleArrears(Context& c) {
    const ArrearsFilter filter = arrearsFilters(c);
    // arrearsFilters passes the period on as sent, so it is checked here before it reaches the
    // queries.
    if (!validMonth(filter.period)) return badRequest(c, "月份格式不正确");
    const PageParams p = pageParams(c);
    ArrearsReport report = queryArrears(c.db(), filter, p.page, p.pageSize);
    ok(c, json{{"list", std::move(report.page.list)},
               {"total", report.page.total},
               {"page", p.page},
               {"page_size", p.pageSize},
               {"due_total", report.dueTotal},
               {"paid_total", report.paidTotal},
               {"arrears_total", report.arrearsTotal},
               {"period", filter.period}});
}

}  // namespace

std::vector<Route> arrearsRoutes() {
    return {
        {"GET", "/api/payments/arrears", Access::Principal, handleArrears},
    };
}

}  // namespace sd::api
