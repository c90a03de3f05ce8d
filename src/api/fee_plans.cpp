// Fee plans and enrolments. Each change is one statement and one log entry
// naming the item and the children; the children of a request are passed to
// SQLite as one JSON array (json_each), so any number of them binds as one value.
#include "api/fee_plans.h"

#include <algorithm>
#include <map>
#include <optional>
#include <sstream>

#include "api/columns.h"
#include "api/day_range.h"
#include "api/fee_plans_payload.h"
#include "api/list_page.h"
#include "api/logs.h"
#include "api/read_payload.h"
#include "api/response.h"
#include "util/text.h"

namespace sd::api {

// The left join keeps items that have no fee_plan row and gives them "全员" and a refund of 0, so a
// new item is charged to every child until a plan is saved for it. The values are listed by
// position and must follow the order of PlanItem's fields.
std::vector<PlanItem> loadPlan(store::Executor& db) {
    std::vector<PlanItem> out;
    for (const store::Row& r : db.query(
             "SELECT fi.id, fi.name, fi.default_amount, IFNULL(fp.scope, '全员') AS scope, "
             "IFNULL(fp.daily_refund, 0) AS daily_refund FROM fee_item fi "
             "LEFT JOIN fee_plan fp ON fp.item_id = fi.id WHERE fi.is_deleted = 0 ORDER BY fi.sort ASC, fi.id ASC"))
        out.push_back(
            {r.integer("id"), r.text("name"), r.integer("default_amount"), r.text("scope"), r.integer("daily_refund")});
    return out;
}

// False for an empty plan and for one where each item is for everyone and refunds nothing, the
// state before any plan is saved. A single item with a chosen scope or a refund above 0 makes it
// true.
bool planMatters(const std::vector<PlanItem>& plan) {
    for (const PlanItem& item : plan)
        if (item.scope != kScopeAll || item.dailyRefund > 0) return true;
    return false;
}

std::int64_t itemRefund(const PlanItem& item, std::int64_t leaveDays) {
    // The refund never exceeds the item's amount: at 2000 a day on an item of 30000, 5 days give
    // 10000, while 20 days would give 40000 and are cut to 30000.
    if (item.dailyRefund <= 0 || leaveDays <= 0) return 0;
    // Neither factor can reach 2^32 (at most 31 days, 10^8 fen).
    return std::min(item.amount, item.dailyRefund * leaveDays);
}

// Owed is the full sum and the refund is kept apart, not subtracted. With an item for everyone of
// 50000 refunding 1000 a day, a chosen item of 20000 that is not in enrolled, and 3 days of leave,
// the result is owed 50000 and refund 3000.
MonthCharge monthCharge(const std::vector<PlanItem>& plan, const std::set<std::int64_t>& enrolled,
                        std::int64_t leaveDays) {
    MonthCharge out;
    for (const PlanItem& item : plan) {
        // enrolled holds item ids, not child ids, and is consulted only for items that are not for
        // everyone.
        if (item.scope != kScopeAll && !enrolled.count(item.id)) continue;
        out.owed += item.amount;
        out.refund += itemRefund(item, leaveDays);
    }
    return out;
}

// "3,5,3" gives {3, 5}; empty parts are skipped, so "" gives an empty set.
std::set<std::int64_t> idSet(const std::string& commaList) {
    std::set<std::int64_t> out;
    std::stringstream in(commaList);
    for (std::string part; std::getline(in, part, ',');)
        if (!part.empty()) out.insert(parseInt64(part));
    return out;
}

namespace {

constexpr const char* kModule = "收费管理";
// The names a log entry spells out before it counts the rest.
constexpr std::size_t kNamesInLog = 10;

// {3, 5} becomes "[3,5]". Duplicates stay in the text and do no harm, since the statements only
// test membership with IN.
std::string idArray(const std::vector<std::int64_t>& ids) { return json(ids).dump(); }

// "张三、李四" or "张三、…、某某等 25 名幼儿".
std::string childNames(const std::vector<std::string>& names) {
    std::string out;
    // Ten names are all spelled out with no count. With 25, the first ten are followed by the
    // total, 25, not by the 15 left out.
    for (std::size_t i = 0; i < names.size() && i < kNamesInLog; ++i) out += (i ? "、" : "") + names[i];
    if (names.size() > kNamesInLog) out += "等 " + std::to_string(names.size()) + " 名幼儿";
    return out;
}

// Goes through loadPlan rather than a query of its own, so a single item gets the same defaults,
// and a deleted one is not found.
std::optional<PlanItem> planItem(store::Executor& db, std::int64_t id) {
    for (PlanItem& item : loadPlan(db))
        if (item.id == id) return std::move(item);
    return std::nullopt;
}

json planRow(const PlanItem& item, std::int64_t sort, std::int64_t enrolled) {
    return json{{"id", item.id},       {"name", item.name},   {"default_amount", item.amount},
                {"sort", sort},        {"scope", item.scope}, {"daily_refund", item.dailyRefund},
                {"enrolled", enrolled}};
}

void handleFeePlanList(Context& c) {
    // The first seven characters of the date: "2026-01-31" gives "2026-01", the form in which
    // enrolment months are compared. The month is bound twice below, once for each end of the
    // enrolment.
    const std::string month = today().substr(0, 7);
    json list = json::array();
    // The children of each item whose enrolment covers this month.
    for (const store::Row& r :
         c.db().query("SELECT fi.id, fi.name, fi.default_amount, fi.sort, IFNULL(fp.scope, '全员') AS scope, "
                      "IFNULL(fp.daily_refund, 0) AS daily_refund, (SELECT COUNT(*) FROM fee_enrolment e "
                      "JOIN child c ON c.id = e.child_id AND c.is_deleted = 0 WHERE e.item_id = fi.id AND " +
                          std::string(kEnrolmentCovers) +
                          ") AS enrolled FROM fee_item fi LEFT JOIN fee_plan fp ON fp.item_id = fi.id "
                          "WHERE fi.is_deleted = 0 ORDER BY fi.sort ASC, fi.id ASC",
                      {month, month}))
        list.push_back(planRow(
            {r.integer("id"), r.text("name"), r.integer("default_amount"), r.text("scope"), r.integer("daily_refund")},
            r.integer("sort"), r.integer("enrolled")));
    ok(c, std::move(list));
}

void handleFeePlanUpdate(Context& c) {
    const std::int64_t id = paramInt(c, "id");
    feePlanPayload p;
    if (!readPayload(c, p)) return;
    const auto item = planItem(c.db(), id);
    if (!item) return notFound(c, "收费项目不存在");
    // Returns before the write, so an unchanged plan leaves no log entry. An item without a plan
    // row compares through its defaults: sending "全员" and 0 for it creates no row.
    if (item->scope == p.scope && item->dailyRefund == p.daily_refund) return ok(c);  // nothing changes
    Columns row = Columns::of(p);
    row.set("item_id", id).set("updated_at", nowText());
    // Keyed on item_id so that an item keeps a single plan row; with two, the left join in
    // loadPlan would list and charge the item twice. Enrolments are not touched here: they outlast
    // a change to "全员" and apply again when the scope is set back.
    c.db().exec(row.insertOrUpdate("fee_plan", "item_id"), row.values());
    writeLog(c, kModule, "修改", item->name, "收费范围 " + p.scope + "，每日退费 " + formatMoney(p.daily_refund));
    ok(c);
}

// A class of 0 and an empty keyword each mean no restriction.
struct EnrolmentFilter {
    std::int64_t classID = 0;
    std::string keyword;
};

void handleEnrolmentList(Context& c) {
    const std::int64_t id = paramInt(c, "id");
    // Without this an unknown item would look like one that nobody is enrolled in.
    if (!planItem(c.db(), id)) return notFound(c, "收费项目不存在");
    const EnrolmentFilter f{queryInt(c, "class_id"), queryStr(c, "keyword")};
    Conditions w("c.is_deleted = 0");
    w.add("e.item_id = ?", {id});
    w.addIf(f.classID > 0, "c.class_id = ?", {f.classID});
    // Bound twice because the condition has two placeholders: a child matches by name or by
    // number.
    const std::string like = likeValue(f.keyword);
    w.addIf(!f.keyword.empty(), "(c.name LIKE ? OR c.child_no LIKE ?)", {like, like});
    const PageParams pp = pageParams(c);
    // The count leaves out the class table: its left join only supplies a name, and the conditions
    // use e and c alone. A condition on cl would need that join in countFrom too.
    const PageQuery q{
        .countFrom = "fee_enrolment e JOIN child c ON c.id = e.child_id",
        .select =
            "SELECT e.id, e.child_id, c.child_no, c.name, c.class_id, IFNULL(cl.name, '') AS class_name, "
            "c.status, e.from_month, e.until_month FROM fee_enrolment e JOIN child c ON c.id = e.child_id "
            "LEFT JOIN class cl ON cl.id = c.class_id",
        .orderBy = "c.class_id ASC, c.id ASC"};
    // The null argument means no sink, so the rows come back in the page. A child without a class
    // gets class_id 0 and an empty class name.
    ListPage page = queryPage(c.db(), q, w, pp.page, pp.pageSize, nullptr, [](const store::Row& r) {
        return json{{"id", r.integer("id")},
                    {"child_id", r.integer("child_id")},
                    {"child_no", r.text("child_no")},
                    {"child_name", r.text("name")},
                    {"class_id", r.isNull("class_id") ? 0 : r.integer("class_id")},
                    {"class_name", r.text("class_name")},
                    {"status", r.text("status")},
                    {"from_month", r.text("from_month")},
                    {"until_month", r.text("until_month")}};
    });
    paged(c, std::move(page), pp);
}

// The names of the live children among ids, in id order.
std::vector<std::string> liveChildNames(store::Executor& db, const std::string& ids, const char* extra = "",
                                        const store::Params& extraParams = {}) {
    // The ids are bound first because their placeholder comes before those in extra. extra is
    // pasted into the statement, so it must start with " AND" and be fixed text, with its values
    // in extraParams.
    store::Params params{ids};
    params.insert(params.end(), extraParams.begin(), extraParams.end());
    std::vector<std::string> out;
    for (const store::Row& r : db.query(std::string("SELECT c.name FROM child c WHERE c.is_deleted = 0 AND c.id IN "
                                                    "(SELECT value FROM json_each(?))") +
                                            extra + " ORDER BY c.id",
                                        params))
        out.push_back(r.text("name"));
    return out;
}

// IN returns a child once however often its id was sent, so [3, 3, 5] must be compared as 2; the
// plain length would refuse the request.
std::size_t distinctCount(const std::vector<std::int64_t>& ids) {
    return std::set<std::int64_t>(ids.begin(), ids.end()).size();
}

void handleEnrol(Context& c) {
    const std::int64_t id = paramInt(c, "id");
    enrolmentPayload p;
    if (!readPayload(c, p)) return;
    const auto item = planItem(c.db(), id);
    if (!item) return notFound(c, "收费项目不存在");
    if (item->scope != kScopeChosen) return badRequest(c, "该收费项目为全员收费，请先将收费范围设为选报");
    const std::string ids = idArray(p.child_ids);
    const std::vector<std::string> names = liveChildNames(c.db(), ids);
    // One unknown or deleted child refuses the whole request, and nobody is enrolled.
    if (names.size() != distinctCount(p.child_ids)) return badRequest(c, "所选幼儿不存在");
    // Bound as both created_at and updated_at. When the child is already enrolled, the conflict
    // branch leaves created_at alone, so the first enrolment's time survives.
    const std::string now = nowText();
    // A child already enrolled gets the new months.
    c.db().exec(
        "INSERT INTO fee_enrolment (item_id, child_id, from_month, until_month, created_at, updated_at) "
        "SELECT ?, c.id, ?, ?, ?, ? FROM child c WHERE c.is_deleted = 0 AND c.id IN (SELECT value FROM json_each(?)) "
        "ON CONFLICT (child_id, item_id) DO UPDATE SET from_month = excluded.from_month, "
        "until_month = excluded.until_month, updated_at = excluded.updated_at",
        {id, p.from_month, p.until_month, now, now, ids});
    // An empty until_month means no end: "2026-02 起", against "2026-02 至 2026-06" when both are
    // given.
    const std::string months = p.until_month.empty() ? p.from_month + " 起" : p.from_month + " 至 " + p.until_month;
    writeLog(c, kModule, "报名", item->name, "报名 " + childNames(names) + "（" + months + "）");
    ok(c, json{{"count", names.size()}});
}

// Unlike handleEnrol this does not ask for the "选报" scope, so enrolments left on an item that is
// now for everyone can still be removed.
void handleWithdraw(Context& c) {
    const std::int64_t id = paramInt(c, "id");
    withdrawalPayload p;
    if (!readPayload(c, p)) return;
    const auto item = planItem(c.db(), id);
    if (!item) return notFound(c, "收费项目不存在");
    const std::string ids = idArray(p.child_ids);
    if (liveChildNames(c.db(), ids).size() != distinctCount(p.child_ids)) return badRequest(c, "所选幼儿不存在");
    // Narrows the children to those enrolled in this item, and must run before the DELETE, after
    // which it would find none. Of three children sent with two enrolled, the two are removed,
    // logged and counted, and the third is passed over.
    const std::vector<std::string> names = liveChildNames(
        c.db(), ids, " AND EXISTS (SELECT 1 FROM fee_enrolment e WHERE e.child_id = c.id AND e.item_id = ?)", {id});
    if (names.empty()) return badRequest(c, "所选幼儿未报名该收费项目");
    c.db().exec("DELETE FROM fee_enrolment WHERE item_id = ? AND child_id IN (SELECT value FROM json_each(?))",
                {id, ids});
    writeLog(c, kModule, "退出", item->name, "退出 " + childNames(names));
    ok(c, json{{"count", names.size()}});
}

// The items the child takes: every "全员" item, and the "选报" items it has
// an enrolment for, marked whether that covers this month.
void handleChildFeeItems(Context& c) {
    const std::int64_t childID = paramInt(c, "id");
    if (!c.db().queryOne("SELECT 1 FROM child WHERE id = ? AND is_deleted = 0", {childID}))
        return notFound(c, "幼儿档案不存在");
    const std::string month = today().substr(0, 7);
    // Keyed by item id for the lookup below. std::move is only a cast, so the id is still read
    // from the row before emplace moves it into the map.
    std::map<std::int64_t, store::Row> enrolments;
    for (store::Row& r :
         c.db().query("SELECT item_id, from_month, until_month FROM fee_enrolment WHERE child_id = ?", {childID}))
        enrolments.emplace(r.integer("item_id"), std::move(r));
    json items = json::array();
    for (const PlanItem& item : loadPlan(c.db())) {
        // The months and current start with the values that suit an item for everyone: no limits
        // and in force.
        json row{{"item_id", item.id},
                 {"name", item.name},
                 {"amount", item.amount},
                 {"scope", item.scope},
                 {"daily_refund", item.dailyRefund},
                 {"from_month", ""},
                 {"until_month", ""},
                 {"current", true}};
        if (item.scope != kScopeAll) {
            auto e = enrolments.find(item.id);
            // A chosen item without an enrolment is left out altogether, while one whose months
            // are past or still to come is listed with current false.
            if (e == enrolments.end()) continue;
            const std::string from = e->second.text("from_month"), until = e->second.text("until_month");
            row["from_month"] = from;
            row["until_month"] = until;
            // Year-month text sorts like the dates it names, so plain string comparison works.
            // Both ends count: until "2026-01" is current in 2026-01 and no longer in 2026-02. The
            // empty end needs its own test because "" sorts before any month.
            row["current"] = from <= month && (until.empty() || until >= month);
        }
        items.push_back(std::move(row));
    }
    ok(c, json{{"child_id", childID}, {"period", month}, {"items", std::move(items)}});
}

}  // namespace

// In the last route :id is a child; in the others that have one it is a fee item.
std::vector<Route> feePlanRoutes() {
    return {
        {"GET", "/api/fee-plans", Access::Principal, handleFeePlanList},
        {"PUT", "/api/fee-plans/:id", Access::Principal, handleFeePlanUpdate},
        {"GET", "/api/fee-plans/:id/enrolments", Access::Principal, handleEnrolmentList},
        {"POST", "/api/fee-plans/:id/enrolments", Access::Principal, handleEnrol},
        {"POST", "/api/fee-plans/:id/enrolments/remove", Access::Principal, handleWithdraw},
        {"GET", "/api/fee-plans/children/:id", Access::Principal, handleChildFeeItems},
    };
}

}  // namespace sd::api
