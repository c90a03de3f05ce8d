// Payments. Registering checks its rules in a fixed order and writes one
// row; voiding applies only to a payment still valid, so two voids of one
// payment (a double click) apply once and keep the first reason.
#include "api/payments.h"

#include <cstdio>
#include <optional>

#include "api/columns.h"
#include "api/logs.h"
#include "api/payments_payload.h"
#include "api/read_payload.h"
#include "api/vocab.h"
#include "util/text.h"

namespace sd::api {
namespace {

constexpr const char* kModule = "收费登记";

// The name of the live row with this id in table (a fixed name); a failed
// lookup counts as no row.
std::optional<std::string> liveName(store::Executor& db, const char* table, std::int64_t id) {
    try {
        auto row = db.queryOne(std::string("SELECT name FROM ") + table + " WHERE id = ? AND is_deleted = 0", {id});
        if (row) return row->text("name");
    } catch (const store::DatabaseError&) {}
    return std::nullopt;
}

}  // namespace

// --- queries ---

bool validMonth(std::string_view t) {
    if (t.size() != 7 || t[4] != '-') return false;
    for (std::size_t i : {0, 1, 2, 3, 5, 6})
        if (t[i] < '0' || t[i] > '9') return false;
    const int month = (t[5] - '0') * 10 + (t[6] - '0');
    return month >= 1 && month <= 12;
}

std::string yuanText(std::int64_t fen) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(fen) / 100);
    return buf;
}

std::string formatMoney(std::int64_t fen) { return yuanText(fen) + " 元"; }

PaymentFilter paymentFilters(const Context& c) {
    return {.classID = queryInt(c, "class_id"),
            .period = queryStr(c, "period"),
            .keyword = queryStr(c, "keyword"),
            .method = queryStr(c, "method")};
}

ListPage queryPayments(store::Executor& db, const PaymentFilter& f, std::int64_t page, std::int64_t pageSize,
                       RowSink* sink) {
    Conditions where("p.is_deleted = 0 AND c.is_deleted = 0");
    where.addIf(f.classID > 0, "c.class_id = ?", {f.classID});
    where.addIf(!f.period.empty(), "p.period = ?", {f.period});
    where.addIf(!f.method.empty(), "p.method = ?", {f.method});
    const std::string like = likeValue(f.keyword);
    where.addIf(!f.keyword.empty(), "(c.name LIKE ? OR c.child_no LIKE ?)", {like, like});

    // Which table leads decides the speed, never the rows. A month narrows
    // the payments through their period index. Otherwise the children lead
    // the count (a few thousand, each reaching its live payments through the
    // index on child, deletion and method), and the page when the children
    // are filtered, where only the ids are sorted and the page's rows read
    // after; unfiltered, the newest payments are read backwards and the total
    // is the count the triggers keep.
    const bool monthLeads = !f.period.empty();
    const bool childrenFiltered = f.classID > 0 || !f.keyword.empty();
    const std::string childLeads = "child c CROSS JOIN payment p ON p.child_id = c.id";
    const std::string paymentLeads = "payment p JOIN child c ON c.id = p.child_id";
    const std::string select =
        "SELECT p.id, p.child_id, p.item_id, c.name AS child_name, c.child_no, IFNULL(cl.name, '') AS class_name, "
        "IFNULL(f.name, '') AS item_name, p.period, p.amount, p.method, p.paid_at, p.operator, p.remark, p.void, "
        "p.void_reason, p.created_at FROM " +
        paymentLeads + " LEFT JOIN class cl ON cl.id = c.class_id LEFT JOIN fee_item f ON f.id = p.item_id";
    const PageQuery q{.countFrom = monthLeads ? paymentLeads : childLeads, .select = select, .orderBy = "p.id DESC"};
    // paymentRow. Filled key by key: an export reads 100 000 of them, and
    // a braced list builds every pair as an array first.
    const RowReader read = [](const store::Row& r) {
        json row = json::object();
        for (const char* key : {"id", "child_id", "item_id"}) row.emplace(key, r.integer(key));
        for (const char* key : {"child_name", "child_no", "class_name", "item_name", "period"})
            row.emplace(key, r.text(key));
        row.emplace("amount", r.integer("amount"));
        for (const char* key : {"method", "paid_at", "operator", "remark"}) row.emplace(key, r.text(key));
        row.emplace("void", r.integer("void"));
        for (const char* key : {"void_reason", "created_at"}) row.emplace(key, r.text(key));
        return row;
    };
    if (monthLeads) return queryPage(db, q, where, page, pageSize, sink, read);
    if (!childrenFiltered && f.method.empty())
        return queryPage(db, q, where, page, pageSize, sink, read,
                         "SELECT IFNULL(SUM(live), 0) FROM payment_live_count");
    if (!childrenFiltered)
        return queryPage(db, q, where, page, pageSize, sink, read,
                         "SELECT IFNULL((SELECT live FROM payment_live_count WHERE method = ?), 0)", {f.method});

    ListPage out;
    if (!sink) out.total = db.queryInt("SELECT COUNT(*) FROM " + childLeads + " WHERE " + where.sql(), where.params());
    readRows(db,
             select + " WHERE p.id IN (SELECT p.id FROM " + childLeads + " WHERE " + where.sql() +
                 " ORDER BY p.id DESC LIMIT ? OFFSET ?) ORDER BY p.id DESC",
             where.paramsWith({pageSize, PageParams{page, pageSize}.offset()}), sink, read, out);
    return out;
}

// --- handlers ---

namespace {

void handlePaymentList(Context& c) {
    const PageParams p = pageParams(c);
    paged(c, queryPayments(c.db(), paymentFilters(c), p.page, p.pageSize), p);
}

void handlePaymentCreate(Context& c) {
    paymentPayload p;
    if (!readPayload(c, p)) return;
    if (p.child_id <= 0) return badRequest(c, "请选择幼儿");
    const auto childName = liveName(c.db(), "child", p.child_id);
    if (!childName) return badRequest(c, "所选幼儿不存在");
    if (p.item_id <= 0) return badRequest(c, "请选择收费项目");
    const auto itemName = liveName(c.db(), "fee_item", p.item_id);
    if (!itemName) return badRequest(c, "所选收费项目不存在");
    if (const std::string refusal = p.validateRest(); !refusal.empty()) return badRequest(c, refusal);

    const std::string now = nowText();
    Columns row = Columns::of(p);
    row.set("operator", c.user->RealName).set("void", 0);
    row.set("created_at", now).set("updated_at", now).set("is_deleted", 0);
    const std::int64_t id = c.db().exec(row.insertInto("payment"), row.values()).lastInsertId;
    writeLog(c, kModule, "新增", *childName, "缴费登记 " + *itemName + " " + p.period + " " + formatMoney(p.amount));
    ok(c, json{{"id", id}});
}

void handlePaymentVoid(Context& c) {
    const std::int64_t id = paramInt(c, "id");
    voidRequest v;
    if (!readPayload(c, v)) return;
    auto payment = c.db().queryOne(
        "SELECT c.name AS child_name, IFNULL(f.name, '') AS item_name, p.period, p.amount, p.void FROM payment p "
        "JOIN child c ON c.id = p.child_id LEFT JOIN fee_item f ON f.id = p.item_id "
        "WHERE p.id = ? AND p.is_deleted = 0",
        {id});
    if (!payment) return notFound(c, "缴费记录不存在");
    if (payment->integer("void") != 0) return badRequest(c, "该缴费记录已作废");
    // Only a void that finds the payment still valid applies; the loser of
    // two racing voids changes nothing, so the first reason stays.
    if (c.db()
            .exec("UPDATE payment SET void = 1, void_reason = ?, updated_at = ? WHERE id = ? AND void = 0",
                  {v.reason, nowText(), id})
            .changes == 0)
        return badRequest(c, "该缴费记录已作废");
    writeLog(c, kModule, "作废", payment->text("child_name"),
             "作废缴费 " + payment->text("item_name") + " " + payment->text("period") + " " +
                 formatMoney(payment->integer("amount")) + "，原因：" + v.reason);
    ok(c);
}

}  // namespace

std::vector<Route> paymentRoutes() {
    return {
        {"GET", "/api/payments", Access::Principal, handlePaymentList},
        {"POST", "/api/payments", Access::Principal, handlePaymentCreate},
        {"POST", "/api/payments/:id/void", Access::Principal, handlePaymentVoid},
    };
}

}  // namespace sd::api
