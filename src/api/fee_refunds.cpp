// The refund list. The month's leave days are grouped per child from the
// partial leave index (a month of a large school reads a few hundred index
// entries), then joined with the items that have a daily refund.
#include "api/fee_refunds.h"

#include "api/day_range.h"
#include "api/fee_plans.h"
#include "api/payments.h"
#include "api/response.h"

namespace sd::api {
namespace {

// Binds the month's first and past-last day texts. The leave_type <> '' term
// lets SQLite use the partial index idx_att_leave.
constexpr const char* kRefundFrom =
    "(SELECT a.child_id, SUM(a.leave_type = '病假') AS sick, SUM(a.leave_type = '事假') AS personal "
    "FROM attendance a WHERE a.att_date >= ? AND a.att_date < ? AND a.is_deleted = 0 AND a.leave_type <> '' "
    "AND a.leave_type IN ('病假', '事假') GROUP BY a.child_id) d "
    "JOIN child c ON c.id = d.child_id JOIN fee_plan fp ON fp.daily_refund > 0 "
    "JOIN fee_item fi ON fi.id = fp.item_id AND fi.is_deleted = 0";

// Fen given back on one child-and-item row. MIN with two arguments is SQLite's per-row scalar, so
// it can sit inside SUM. 3 sick and 2 personal days at 2000 fen make 10000, but an item of 8000
// gives back 8000. Needs the aliases d, fp and fi of kRefundFrom.
constexpr const char* kRefund = "MIN((d.sick + d.personal) * fp.daily_refund, fi.default_amount)";

// children, and of the items with a refund only those they owe in the month.
Conditions owing(const std::string& month, const Conditions& children) {
    // Works on a copy, so the caller's conditions stay as they were. The month is bound twice
    // because kEnrolmentCovers has two placeholders, and the outer parentheses keep the OR inside
    // this one condition.
    Conditions where = children;
    where.add(std::string("(fp.scope = '全员' OR EXISTS (SELECT 1 FROM fee_enrolment e WHERE e.child_id = c.id "
                          "AND e.item_id = fi.id AND ") +
                  kEnrolmentCovers + "))",
              {month, month});
    return where;
}

// Placeholders are filled in text order: the day bounds belong to the subquery in FROM, so they
// must come before the parameters of WHERE.
store::Params joined(store::Params first, const store::Params& more) {
    first.insert(first.end(), more.begin(), more.end());
    return first;
}

}  // namespace

// SUM over no rows is NULL, hence the IFNULL to 0. The conditions may not name cl, since class is
// not joined here.
std::int64_t refundTotal(store::Executor& db, const std::string& month, const Conditions& children) {
    const PrefixRange days = monthDays(month);
    const Conditions where = owing(month, children);
    return db.queryInt(
        std::string("SELECT IFNULL(SUM(") + kRefund + "), 0) FROM " + kRefundFrom + " WHERE " + where.sql(),
        joined({days.from, days.below}, where.params()));
}

RefundReport queryRefunds(store::Executor& db, const ArrearsFilter& f, std::int64_t page, std::int64_t pageSize,
                          RowSink* sink) {
    // The page and its totals share kRefundFrom and the same conditions, so refundTotal covers the
    // whole filtered list and not just the page shown. The class join is a LEFT JOIN, which keeps
    // a child without a class in the list, with an empty class name.
    const PrefixRange days = monthDays(f.period);
    const Conditions where = owing(f.period, arrearsChildren(f));
    const store::Params from{days.from, days.below};
    RefundReport out;
    const PageQuery q{
        .countFrom = "",
        .select = std::string("SELECT c.id, c.child_no, c.name, IFNULL(cl.name, '') AS class_name, d.sick, "
                              "d.personal, fi.id AS item_id, fi.name AS item_name, fp.daily_refund, ") +
                  kRefund + " AS refund FROM " + kRefundFrom + " LEFT JOIN class cl ON cl.id = c.class_id",
        .selectParams = from,
        .orderBy = "c.class_id ASC, c.id ASC, fi.sort ASC, fi.id ASC"};
    // refundRow
    out.page = queryPage(
        db, q, where, page, pageSize, sink,
        [&f](const store::Row& r) {
            return json{{"period", f.period},
                        {"child_id", r.integer("id")},
                        {"child_no", r.text("child_no")},
                        {"child_name", r.text("name")},
                        {"class_name", r.text("class_name")},
                        {"sick_days", r.integer("sick")},
                        {"personal_days", r.integer("personal")},
                        {"leave_days", r.integer("sick") + r.integer("personal")},
                        {"item_id", r.integer("item_id")},
                        {"item_name", r.text("item_name")},
                        {"daily_refund", r.integer("daily_refund")},
                        {"refund", r.integer("refund")}};
        },
        [&] {
            // One query yields both figures: the count is returned to queryPage, while the sum is
            // left in out as a side effect. It leaves out the class join, which adds nothing to
            // either.
            auto row = db.queryOne(std::string("SELECT COUNT(*), IFNULL(SUM(") + kRefund + "), 0) FROM " + kRefundFrom +
                                       " WHERE " + where.sql(),
                                   joined(from, where.params()));
            out.refundTotal = row ? row->integer(1) : 0;
            return row ? row->integer(0) : 0;
        });
    return out;
}

namespace {

void handleRefundList(Context& c) {
    const ArrearsFilter filter = arrearsFilters(c);
    // Checked before queryRefunds, which derives its day bounds from this month.
    if (!validMonth(filter.period)) return badRequest(c, "月份格式不正确");
    const PageParams p = pageParams(c);
    RefundReport report = queryRefunds(c.db(), filter, p.page, p.pageSize);
    // Just the list is moved out of the report; the totals are read from it afterwards.
    ok(c, json{{"list", std::move(report.page.list)},
               {"total", report.page.total},
               {"page", p.page},
               {"page_size", p.pageSize},
               {"refund_total", report.refundTotal},
               {"period", filter.period}});
}

}  // namespace

std::vector<Route> feeRefundRoutes() {
    return {
        {"GET", "/api/fee-refunds", Access::Principal, handleRefundList},
    };
}

}  // namespace sd::api
