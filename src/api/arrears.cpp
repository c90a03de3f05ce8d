// The arrears report. The totals are single aggregates over all matching
// children; the paid amount, enrolments and leave days of a row are read
// only for the rows of the page.
#include "api/arrears.h"

#include <algorithm>

#include "api/day_range.h"
#include "api/fee_plans.h"
#include "api/fee_refunds.h"
#include "api/payments.h"

namespace sd::api {

ArrearsFilter arrearsFilters(const Context& c) {
    std::string period = queryStr(c, "period");
    // The first seven characters of the day are its month: 2026-03-01 gives 2026-03.
    if (period.empty()) period = today().substr(0, 7);
    return {.period = period, .classID = queryInt(c, "class_id"), .keyword = queryStr(c, "keyword")};
}

Conditions arrearsChildren(const ArrearsFilter& f) {
    // Every query that splices in these conditions must name the child table c, as the page, paid
    // and enrolment queries do.
    Conditions where("c.is_deleted = 0 AND c.status IN ('在园', '离园')");
    where.addIf(f.classID > 0, "c.class_id = ?", {f.classID});
    // One pattern is bound twice, once for each placeholder of the OR below. The test on f.keyword
    // itself keeps an empty keyword from adding any condition.
    const std::string like = likeValue(f.keyword);
    where.addIf(!f.keyword.empty(), "(c.name LIKE ? OR c.child_no LIKE ?)", {like, like});
    return where;
}

ArrearsReport queryArrears(store::Executor& db, const ArrearsFilter& f, std::int64_t page, std::int64_t pageSize) {
    const std::vector<PlanItem> plan = loadPlan(db);
    // Decides for the whole report whether charges are worked out child by child or are one flat
    // amount. The row columns, their parameters and the totals must all follow the same flag.
    const bool planned = planMatters(plan);
    std::int64_t everyone = 0;  // what every child owes: the "全员" items
    for (const PlanItem& item : plan)
        if (item.scope == kScopeAll) everyone += item.amount;

    const Conditions where = arrearsChildren(f);
    ArrearsReport out;
    // The month as a range of days, a lower bound and an upper one, for the leave-day column.
    const PrefixRange days = monthDays(f.period);
    // With a plan each row also reads its enrolments and leave days.
    const std::string planColumns =
        planned ? std::string(", ") + kEnrolledItems + " AS enrolled, " + kLeaveDays + " AS leave_days" : "";
    // Values are bound by position, so they follow the placeholders of the select text: the month
    // for the paid sum, then twice for the enrolments, then the two day bounds. A column added to
    // the select must add its values at the same place.
    store::Params selectParams{f.period};
    if (planned) selectParams.insert(selectParams.end(), {f.period, f.period, days.from, days.below});
    const PageQuery q{
        .countFrom = "child c",
        .select =
            "SELECT c.id, c.child_no, c.name, IFNULL(cl.name, '') AS class_name, c.status, "
            "(SELECT IFNULL(SUM(p.amount), 0) FROM payment p WHERE p.child_id = c.id AND p.period = ? AND p.void = 0 "
            "AND p.is_deleted = 0) AS paid" +
            planColumns + " FROM child c LEFT JOIN class cl ON cl.id = c.class_id",
        .selectParams = selectParams,
        .orderBy = "c.class_id ASC, c.id ASC"};
    // arrearsRow
    out.page = queryPage(db, q, where, page, pageSize, nullptr, [&](const store::Row& r) {
        // The two extra columns exist only when planned is true, so they are read only in that
        // branch. Otherwise each child owes the flat sum and gets nothing back.
        const MonthCharge charge =
            planned ? monthCharge(plan, idSet(r.text("enrolled")), r.integer("leave_days")) : MonthCharge{everyone, 0};
        const std::int64_t paid = r.integer("paid");
        // A row's arrears may be negative: 1000 due and 1200 paid shows -200. Only the report's
        // total is held at 0.
        return json{{"child_id", r.integer("id")},
                    {"child_no", r.text("child_no")},
                    {"child_name", r.text("name")},
                    {"class_name", r.text("class_name")},
                    {"status", r.text("status")},
                    {"due", charge.due()},
                    {"paid", paid},
                    {"arrears", charge.due() - paid},
                    {"refund", charge.refund}};
    });

    // The month comes first because its placeholder stands before the spliced child conditions.
    store::Params params{f.period};
    params.insert(params.end(), where.params().begin(), where.params().end());
    // Joined to child so that the same filter applies as for the rows; it sums payments over every
    // page, not just the one shown.
    out.paidTotal = db.queryInt(
        "SELECT IFNULL(SUM(p.amount), 0) FROM payment p JOIN child c ON c.id = p.child_id "
        "WHERE p.period = ? AND p.void = 0 AND p.is_deleted = 0 AND " +
            where.sql(),
        params);
    // page.total counts all matching children, whatever the page, so this must follow queryPage.
    // With 40 children and 1000 for everyone the base is 40000.
    out.dueTotal = out.page.total * everyone;
    if (planned) {
        // The enrolment condition stands before the child filter in the text and takes the month
        // twice, hence this order.
        store::Params chosen{f.period, f.period};
        chosen.insert(chosen.end(), where.params().begin(), where.params().end());
        // Adds the default amount once for each enrolment covering the month. An item contributes
        // only while it is live and its plan still has the optional scope, since both joins are
        // inner ones.
        out.dueTotal += db.queryInt(std::string("SELECT IFNULL(SUM(fi.default_amount), 0) FROM fee_enrolment e "
                                                "JOIN fee_plan fp ON fp.item_id = e.item_id AND fp.scope = '选报' "
                                                "JOIN fee_item fi ON fi.id = e.item_id AND fi.is_deleted = 0 "
                                                "JOIN child c ON c.id = e.child_id WHERE ") +
                                        kEnrolmentCovers + " AND " + where.sql(),
                                    chosen);
        out.refundTotal = refundTotal(db, f.period, where);
        // Rows show their due net of refunds, so the total is reduced too, and before the arrears
        // are taken from it.
        out.dueTotal -= out.refundTotal;
    }
    // The floor applies to the sum, not to each child: one child owing 500 and another 200 ahead
    // give 300.
    out.arrearsTotal = std::max<std::int64_t>(0, out.dueTotal - out.paidTotal);
    return out;
}

namespace {

void handleArrears(Context& c) {
    const ArrearsFilter filter = arrearsFilters(c);
    // Refused before the query, which turns the period into a range of days and binds it as it
    // stands.
    if (!validMonth(filter.period)) return badRequest(c, "月份格式不正确");
    const PageParams p = pageParams(c);
    ArrearsReport report = queryArrears(c.db(), filter, p.page, p.pageSize);
    // Only the list is moved out of the report; the counts and totals beside it are read
    // afterwards and stay intact.
    ok(c, json{{"list", std::move(report.page.list)},
               {"total", report.page.total},
               {"page", p.page},
               {"page_size", p.pageSize},
               {"due_total", report.dueTotal},
               {"paid_total", report.paidTotal},
               {"arrears_total", report.arrearsTotal},
               {"refund_total", report.refundTotal},
               {"period", filter.period}});
}

}  // namespace

std::vector<Route> arrearsRoutes() {
    return {
        {"GET", "/api/payments/arrears", Access::Principal, handleArrears},
    };
}

}  // namespace sd::api
