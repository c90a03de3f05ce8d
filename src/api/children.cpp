// The children's records. Teachers keep their own class's records; only the
// principal deletes, and a record with daily care rows stays.
#include "api/children.h"

#include <cstdio>

#include "api/children_payload.h"
#include "api/classes.h"
#include "api/columns.h"
#include "api/logs.h"
#include "api/read_payload.h"
#include "api/vocab.h"
#include "util/text.h"

namespace sd::api {
namespace {

// The module name under which create, update and delete are logged.
constexpr const char* kModule = "幼儿档案";
// Caps the choices offered by the options endpoint, which has no pages.
constexpr int kOptionLimit = 30;

// Six digits is a minimum width, not a limit: id 42 gives SD000042 and id 1234567 gives SD1234567.
// Even the longest 64-bit value fits the buffer.
std::string childNumber(std::int64_t id) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "SD%06lld", static_cast<long long>(id));
    return buf;
}

// Shared by the list and the single lookup, which add their own WHERE. The LEFT JOIN keeps a child
// whose class row is not found.
const char* const kChildSelect =
    "SELECT c.id, c.child_no, c.name, c.gender, c.birthday, c.class_id, cl.name AS class_name, c.entry_date, "
    "c.guardian, c.phone, c.relation, c.allergy, c.medical_history, c.pickup_person, c.status, c.remark "
    "FROM child c LEFT JOIN class cl ON cl.id = c.class_id";

// Reads columns by the names kChildSelect gives them, so a field added here needs its column
// there.
ChildRecord childRecord(const store::Row& r) {
    return {.id = r.integer("id"),
            .childNo = r.text("child_no"),
            .name = r.text("name"),
            .gender = r.text("gender"),
            .birthday = r.text("birthday"),
            .classID = r.integer("class_id"),
            .className = r.text("class_name"),
            .entryDate = r.text("entry_date"),
            .guardian = r.text("guardian"),
            .phone = r.text("phone"),
            .relation = r.text("relation"),
            .allergy = r.text("allergy"),
            .medicalHistory = r.text("medical_history"),
            .pickupPerson = r.text("pickup_person"),
            .status = r.text("status"),
            .remark = r.text("remark")};
}

}  // namespace

// --- queries ---

json toChildRow(const ChildRecord& ch) {
    // The list and the detail reply both go through this, so a child has the same shape in each.
    return json{{"id", ch.id},
                {"child_no", ch.childNo},
                {"name", ch.name},
                {"gender", ch.gender},
                {"birthday", ch.birthday},
                {"class_id", ch.classID},
                {"class_name", ch.className},
                {"entry_date", ch.entryDate},
                {"guardian", ch.guardian},
                {"phone", ch.phone},
                {"relation", ch.relation},
                {"allergy", ch.allergy},
                {"medical_history", ch.medicalHistory},
                {"pickup_person", ch.pickupPerson},
                {"status", ch.status},
                {"remark", ch.remark}};
}

// Takes the class_id as requested, without the class scope; the caller must apply that before
// querying, as handleChildList does.
ChildFilter childFilters(const Context& c) {
    return {.classID = queryInt(c, "class_id"), .status = queryStr(c, "status"), .keyword = queryStr(c, "keyword")};
}

// Applies whatever class the filter holds, where 0 means all classes, so any limit on the caller
// must already be in it.
ListPage queryChildren(store::Executor& db, const ChildFilter& f, std::int64_t page, std::int64_t pageSize,
                       RowSink* sink) {
    Conditions where("c.is_deleted = 0");
    where.addIf(f.classID > 0, "c.class_id = ?", {f.classID});
    where.addIf(!f.status.empty(), "c.status = ?", {f.status});
    // One pattern is bound four times, once for each column the keyword may match: name, phone,
    // guardian and number.
    const std::string like = likeValue(f.keyword);
    where.addIf(!f.keyword.empty(), "(c.name LIKE ? OR c.phone LIKE ? OR c.guardian LIKE ? OR c.child_no LIKE ?)",
                {like, like, like, like});
    // The filters name only c, so the count can do without the class join.
    static const PageQuery q{.countFrom = "child c", .select = kChildSelect, .orderBy = "c.id DESC"};
    return queryPage(db, q, where, page, pageSize, sink,
                     [](const store::Row& r) { return toChildRow(childRecord(r)); });
}

// A deleted child counts as absent. Nothing here looks at who is asking, so handlers open to
// teachers follow up with reachesClass.
std::optional<ChildRecord> childByID(store::Executor& db, std::int64_t childID) {
    auto row = db.queryOne(std::string(kChildSelect) + " WHERE c.id = ? AND c.is_deleted = 0", {childID});
    if (!row) return std::nullopt;
    return childRecord(*row);
}

// Must run inside a transaction. The number derives from the row id, which exists only after the
// insert, so the row goes in with an empty child_no and is updated at once: id 57 becomes
// SD000057.
NewChild insertChild(store::Executor& tx, const childPayload& p, const std::string& now) {
    Columns row = Columns::of(p);
    row.set("child_no", "").set("created_at", now).set("updated_at", now).set("is_deleted", 0);
    const std::int64_t id = tx.exec(row.insertInto("child"), row.values()).lastInsertId;
    std::string number = childNumber(id);
    tx.exec("UPDATE child SET child_no = ? WHERE id = ?", {number, id});
    // The number is moved out only now because the UPDATE still needed it.
    return {id, std::move(number)};
}

// The test for ClassID > 0 matters: without it a teacher with no class, stored as 0, would match a
// child whose class_id is 0.
bool reachesClass(const currentUser& user, std::int64_t classID) {
    return user.IsPrincipal() || (user.ClassID > 0 && user.ClassID == classID);
}

// An id of zero or less, a missing or deleted child and a child of another class all give the same
// empty result. Callers must test ok, which is set only on the last line, and cannot tell the
// cases apart.
ScopedChild scopedChild(store::Executor& db, const currentUser& user, std::int64_t childID) {
    if (childID <= 0) return {};
    auto row = db.queryOne("SELECT name, class_id FROM child WHERE id = ? AND is_deleted = 0", {childID});
    if (!row || !reachesClass(user, row->integer("class_id"))) return {};
    return {.id = childID, .name = row->text("name"), .classID = row->integer("class_id"), .ok = true};
}

// --- handlers ---

namespace {

void handleChildList(Context& c) {
    ChildFilter filter = childFilters(c);
    const ClassScope scope = classScope(getUser(c), filter.classID);
    if (!scope.allowed) return forbidden(c, "当前账号未绑定班级，请联系园长");
    // Overwrites the requested class with the permitted one; without this line a teacher's request
    // could list another class.
    filter.classID = scope.classID;
    const PageParams p = pageParams(c);
    paged(c, queryChildren(c.db(), filter, p.page, p.pageSize), p);
}

void handleChildDetail(Context& c) {
    auto child = childByID(c.db(), paramInt(c, "id"));
    if (!child) return notFound(c, "幼儿档案不存在");
    // The class is known only once the record is loaded, so a missing child is answered before the
    // right to see it is tested.
    if (!reachesClass(*c.user, child->classID)) return forbidden(c, "无权查看其他班级的幼儿档案");
    ok(c, toChildRow(*child));
}

void handleChildCreate(Context& c) {
    childPayload p;
    if (!readPayload(c, p)) return;
    // A new record needs an enabled class, while an update accepts any existing one, so a child
    // whose class was disabled later can still be edited.
    if (!classExists(c.db(), p.class_id, ClassState::Enabled)) return badRequest(c, "请选择启用状态的班级");
    if (!reachesClass(*c.user, p.class_id)) return forbidden(c, "只能录入本班幼儿档案");

    NewChild child;
    // The number comes from the row id; row and number are written together
    // or not at all, so no record is ever left without its number.
    c.db().transaction([&](store::Executor& tx) { child = insertChild(tx, p, nowText()); });
    // Comes after the transaction, so an insert that throws leaves no log entry about a child that
    // was never stored.
    writeLog(c, kModule, "新增", p.name, "新增幼儿档案 " + child.number);
    ok(c, json{{"id", child.id}, {"child_no", child.number}});
}

void handleChildUpdate(Context& c) {
    const std::int64_t id = paramInt(c, "id");
    auto child = childByID(c.db(), id);
    if (!child) return notFound(c, "幼儿档案不存在");
    // Tests the class the child is in now; the second test below covers the class it would move
    // to. A teacher of class 3 can therefore neither edit a child of class 5 nor move one from 3
    // to 5.
    if (!reachesClass(*c.user, child->classID)) return forbidden(c, "只能修改本班幼儿档案");
    childPayload p;
    if (!readPayload(c, p)) return;
    if (!classExists(c.db(), p.class_id)) return badRequest(c, "所选班级不存在");
    if (!reachesClass(*c.user, p.class_id)) return forbidden(c, "只能将幼儿保留在本班");

    Columns row = Columns::of(p);
    row.set("updated_at", nowText());
    // The id is bound after the column values because its placeholder comes last. The is_deleted
    // test leaves alone a record deleted since it was loaded.
    c.db().exec(row.update("child", "id = ? AND is_deleted = 0"), row.values({id}));
    writeLog(c, kModule, "修改", p.name, "修改幼儿档案 " + child->childNo);
    ok(c);
}

// There is no class test here because the route admits only the principal.
void handleChildDelete(Context& c) {
    const std::int64_t id = paramInt(c, "id");
    auto child = childByID(c.db(), id);
    if (!child) return notFound(c, "幼儿档案不存在");
    // Any live check or attendance row refuses; EXISTS stops at the first one.
    if (c.db().queryInt("SELECT EXISTS (SELECT 1 FROM morning_check WHERE child_id = ? AND is_deleted = 0) "
                        "OR EXISTS (SELECT 1 FROM attendance WHERE child_id = ? AND is_deleted = 0)",
                        {id, id}))
        return badRequest(c, "该幼儿已产生晨检或接送记录，不能删除，请将状态改为离园");
    // The row stays in the table and is only marked; the queries here skip it from then on.
    c.db().exec("UPDATE child SET is_deleted = 1, updated_at = ? WHERE id = ?", {nowText(), id});
    writeLog(c, kModule, "删除", child->name, "删除幼儿档案 " + child->childNo);
    ok(c);
}

// Feeds a selection box: the scope works as in the list, but there is no total, and the keyword
// does not search the guardian although the reply carries it.
void handleChildOptions(Context& c) {
    const ClassScope scope = classScope(getUser(c), queryInt(c, "class_id"));
    if (!scope.allowed) return forbidden(c, "当前账号未绑定班级，请联系园长");
    const std::string keyword = queryStr(c, "keyword");
    const std::string like = likeValue(keyword);
    Conditions where("c.is_deleted = 0");
    where.addIf(scope.classID > 0, "c.class_id = ?", {scope.classID});
    where.addIf(!keyword.empty(), "(c.name LIKE ? OR c.phone LIKE ? OR c.child_no LIKE ?)", {like, like, like});
    // Starts as an array so that a search without matches replies with [] and not null.
    json list = json::array();
    for (const store::Row& r :
         c.db().query("SELECT c.id, c.child_no, c.name, cl.name AS class_name, c.status, c.phone, c.guardian "
                      "FROM child c LEFT JOIN class cl ON cl.id = c.class_id WHERE " +
                          where.sql() + " ORDER BY c.id DESC LIMIT ?",
                      where.paramsWith({kOptionLimit})))
        list.push_back(json{{"id", r.integer("id")},
                            {"child_no", r.text("child_no")},
                            {"name", r.text("name")},
                            {"class_name", r.text("class_name")},
                            {"status", r.text("status")},
                            {"phone", r.text("phone")},
                            {"guardian", r.text("guardian")}});
    ok(c, std::move(list));
}

}  // namespace

// Access separates only the principal from other logged-in users; the limit to one's own class is
// enforced inside each handler, so a new route needs its own test.
std::vector<Route> childRoutes() {
    return {
        {"GET", "/api/options/children", Access::LoggedIn, handleChildOptions},
        {"GET", "/api/children", Access::LoggedIn, handleChildList},
        {"GET", "/api/children/:id", Access::LoggedIn, handleChildDetail},
        {"POST", "/api/children", Access::LoggedIn, handleChildCreate},
        {"PUT", "/api/children/:id", Access::LoggedIn, handleChildUpdate},
        {"DELETE", "/api/children/:id", Access::Principal, handleChildDelete},
    };
}

}  // namespace sd::api
