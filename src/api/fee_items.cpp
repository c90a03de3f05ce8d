// Fee items. Names are unique among live items (the schema's partial unique
// index is the last guard); an item that has payments, voided ones too, stays.
#include "api/fee_items.h"

#include "api/columns.h"
#include "api/fee_items_payload.h"
#include "api/logs.h"
#include "api/read_payload.h"
#include "util/text.h"

namespace sd::api {
namespace {

constexpr const char* kModule = "收费登记";

// Another live item (not leaveOutID) already has this name.
bool nameTaken(store::Executor& db, const std::string& name, std::int64_t leaveOutID) {
    // Deleted items do not count, so a name becomes free again once its item is deleted.
    return db
        .queryOne("SELECT 1 FROM fee_item WHERE name = ? AND is_deleted = 0 AND id <> ? LIMIT 1", {name, leaveOutID})
        .has_value();
}

void handleFeeItemList(Context& c) {
    // Starts as an array, so that with no live items the answer is [] and not null.
    json list = json::array();
    // feeItemRow
    for (const store::Row& r : c.db().query(
             "SELECT id, name, default_amount, sort FROM fee_item WHERE is_deleted = 0 ORDER BY sort ASC, id ASC"))
        list.push_back(json{{"id", r.integer("id")},
                            {"name", r.text("name")},
                            {"default_amount", r.integer("default_amount")},
                            {"sort", r.integer("sort")}});
    ok(c, std::move(list));
}

void handleFeeItemCreate(Context& c) {
    feeItemPayload p;
    if (!readPayload(c, p)) return;
    // 0 stands for no item, so the name is compared with all live ones.
    if (nameTaken(c.db(), p.name, 0)) return badRequest(c, "收费项目名称已存在");
    // Taken once, so both times of a new row are equal.
    const std::string now = nowText();
    Columns row = Columns::of(p);
    row.set("created_at", now).set("updated_at", now).set("is_deleted", 0);
    const std::int64_t id = c.db().exec(row.insertInto("fee_item"), row.values()).lastInsertId;
    writeLog(c, kModule, "新增", p.name, "新增收费项目");
    ok(c, json{{"id", id}});
}

void handleFeeItemUpdate(Context& c) {
    const std::int64_t id = paramInt(c, "id");
    feeItemPayload p;
    if (!readPayload(c, p)) return;
    // The name is checked before it is known whether the item exists.
    if (nameTaken(c.db(), p.name, id)) return badRequest(c, "收费项目名称已存在");
    Columns row = Columns::of(p);
    row.set("updated_at", nowText());
    // SQLite counts a matched row as changed even when its values stay the same, so saving an item
    // unaltered still succeeds; 0 means that the id is unknown or deleted. created_at is not among
    // the columns and keeps its value.
    if (c.db().exec(row.update("fee_item", "id = ? AND is_deleted = 0"), row.values({id})).changes == 0)
        return notFound(c, "收费项目不存在");
    writeLog(c, kModule, "修改", p.name, "修改收费项目");
    ok(c);
}

void handleFeeItemDelete(Context& c) {
    const std::int64_t id = paramInt(c, "id");
    // Read before the change because the log entry needs the name, and to tell an unknown item
    // from one that has payments.
    auto item = c.db().queryOne("SELECT name FROM fee_item WHERE id = ? AND is_deleted = 0", {id});
    if (!item) return notFound(c, "收费项目不存在");
    if (c.db().queryOne("SELECT 1 FROM payment WHERE item_id = ? AND is_deleted = 0 LIMIT 1", {id}))
        return badRequest(c, "该收费项目已有缴费记录，不能删除");
    // The row is only marked, so its id is not reused and its name stays readable. All the lists
    // here filter on is_deleted.
    c.db().exec("UPDATE fee_item SET is_deleted = 1, updated_at = ? WHERE id = ?", {nowText(), id});
    writeLog(c, kModule, "删除", item->text("name"), "删除收费项目");
    ok(c);
}

}  // namespace

// The handlers check no role themselves; the Access value on each route does that.
std::vector<Route> feeItemRoutes() {
    return {
        {"GET", "/api/fee-items", Access::Principal, handleFeeItemList},
        {"POST", "/api/fee-items", Access::Principal, handleFeeItemCreate},
        {"PUT", "/api/fee-items/:id", Access::Principal, handleFeeItemUpdate},
        {"DELETE", "/api/fee-items/:id", Access::Principal, handleFeeItemDelete},
    };
}

}  // namespace sd::api
