// Classes and their one class teacher. The class's teacher_id and the
// teacher's class_id mirror each other; every write that moves a teacher runs
// with its binding in one transaction so the two never disagree.
#include "api/classes.h"

#include "api/children.h"
#include "api/classes_payload.h"
#include "api/columns.h"
#include "api/logs.h"
#include "api/read_payload.h"
#include "api/vocab.h"
#include "util/text.h"

namespace sd::api {
namespace {

constexpr const char* kModule = "班级管理";

// Decodes and validates the body, then the name and teacher rules shared by
// create and change; false once the refusal has been answered.
bool readClass(Context& c, classPayload& p, std::int64_t ownID) {
    // ownID is the class being changed, so that its own name does not count as taken; create
    // passes 0. A teacher_id of 0 or less means no teacher and skips the teacher check.
    if (!readPayload(c, p)) return false;
    if (classByName(c.db(), p.name, ownID) > 0) {
        badRequest(c, "班级名称已存在");
        return false;
    }
    if (p.teacher_id > 0 && !teacherExists(c.db(), p.teacher_id)) {
        badRequest(c, "所选带班老师不存在");
        return false;
    }
    return true;
}

}  // namespace

// --- queries ---

bool classExists(store::Executor& db, std::int64_t classID, ClassState state) {
    // Live accepts a disabled class as well; the other state also asks for status 1. A deleted
    // class fails both.
    auto row = db.queryOne("SELECT status FROM class WHERE id = ? AND is_deleted = 0", {classID});
    return row && (state == ClassState::Live || row->integer("status") == 1);
}

// Gives the id of another live class with this name; the caller reads a value above 0 as taken.
std::int64_t classByName(store::Executor& db, const std::string& name, std::int64_t leaveOutID) {
    return db.queryInt("SELECT id FROM class WHERE name = ? AND is_deleted = 0 AND id <> ? LIMIT 1",
                       {name, leaveOutID});
}

// The role is part of the test, so an existing account that is not a teacher does not count.
bool teacherExists(store::Executor& db, std::int64_t accountID) {
    return accountID > 0 &&
           db.queryOne("SELECT 1 FROM sys_user WHERE id = ? AND role = 'teacher' AND is_deleted = 0", {accountID});
}

// Makes teacherID the one teacher of the class, or leaves it without one when teacherID is 0 or
// less. It issues several updates that are only consistent together, so it has to run inside the
// caller's transaction. If class 1 has teacher 7 and class 2 has teacher 9, binding 9 to class 1
// clears the class of 7 and the teacher of class 2, then links 9 and class 1 both ways.
void bindClassTeacher(store::Executor& tx, std::int64_t classID, std::int64_t teacherID) {
    auto cls = tx.queryOne("SELECT teacher_id FROM class WHERE id = ?", {classID});
    // Thrown rather than ignored, so the caller does not carry on as if the teacher were bound.
    if (!cls) throw store::DatabaseError("bind class teacher: no class " + std::to_string(classID));
    const std::int64_t present = cls->integer("teacher_id");
    const std::string now = nowText();

    // Releases the previous teacher, whose id was read before any update. Skipped when the same
    // teacher stays, for whom the last two updates just write the link again.
    if (present > 0 && present != teacherID)
        tx.exec("UPDATE sys_user SET class_id = NULL, updated_at = ? WHERE id = ?", {now, present});
    if (teacherID <= 0) {
        tx.exec("UPDATE class SET teacher_id = NULL WHERE id = ?", {classID});
        return;
    }
    // The new teacher gives up any other class, and in the next update any other account gives up
    // this class. This keeps the link one to one before it is written.
    tx.exec("UPDATE class SET teacher_id = NULL WHERE teacher_id = ? AND id <> ? AND is_deleted = 0",
            {teacherID, classID});
    tx.exec("UPDATE sys_user SET class_id = NULL WHERE class_id = ? AND id <> ? AND is_deleted = 0",
            {classID, teacherID});
    tx.exec("UPDATE class SET teacher_id = ? WHERE id = ?", {teacherID, classID});
    tx.exec("UPDATE sys_user SET class_id = ?, updated_at = ? WHERE id = ?", {classID, now, teacherID});
}

ClassFilter classFilters(const Context& c) {
    const std::string status = queryStr(c, "status");
    // Anything but "0" or "1" becomes -1, which queryClasses takes as no filter on the status.
    return {queryStr(c, "keyword"), status == "0" ? 0 : status == "1" ? 1 : -1};
}

ListPage queryClasses(store::Executor& db, const ClassFilter& f, std::int64_t page, std::int64_t pageSize,
                      RowSink* sink) {
    Conditions where("cl.is_deleted = 0");
    // Bound twice, once for the name and once for the type.
    const std::string like = likeValue(f.keyword);
    where.addIf(!f.keyword.empty(), "(cl.name LIKE ? OR cl.type LIKE ?)", {like, like});
    where.addIf(f.status == 0 || f.status == 1, "cl.status = ?", {f.status});
    // Static because it does not depend on the request; selectParams fills the placeholder in the
    // child count. That count covers children 在园 only, the same condition that stops a class from
    // being deleted. The left join keeps classes without a teacher in the list.
    static const PageQuery q{
        .countFrom = "class cl",
        .select =
            "SELECT cl.id, cl.name, cl.type, cl.teacher_id, u.real_name AS teacher_name, cl.capacity, cl.status, "
            "(SELECT COUNT(*) FROM child ch WHERE ch.class_id = cl.id AND ch.is_deleted = 0 AND ch.status = ?) "
            "AS child_count, cl.created_at FROM class cl LEFT JOIN sys_user u ON u.id = cl.teacher_id",
        .selectParams = {"在园"},
        .orderBy = "cl.id ASC"};
    return queryPage(db, q, where, page, pageSize, sink, [](const store::Row& r) {
        return json{{"id", r.integer("id")},
                    {"name", r.text("name")},
                    {"type", r.text("type")},
                    {"teacher_id", r.integer("teacher_id")},
                    {"teacher_name", r.text("teacher_name")},
                    {"capacity", r.integer("capacity")},
                    {"status", r.integer("status")},
                    {"child_count", r.integer("child_count")},
                    {"created_at", r.text("created_at")}};
    });
}

// --- handlers ---

namespace {

void handleClassList(Context& c) {
    const PageParams p = pageParams(c);
    paged(c, queryClasses(c.db(), classFilters(c), p.page, p.pageSize), p);
}

void handleClassCreate(Context& c) {
    classPayload p;
    if (!readClass(c, p, 0)) return;
    std::int64_t id = 0;
    const std::string now = nowText();
    // The teacher is bound, not written as a column.
    Columns row = Columns::of(p);
    // teacher_id is left out because writing it here would set only the class's half of the link;
    // bindClassTeacher sets both.
    row.without("teacher_id").set("created_at", now).set("updated_at", now).set("is_deleted", 0);
    c.db().transaction([&](store::Executor& tx) {
        // The new id is needed for the binding, so the insert comes first; a failure to bind then
        // concerns the insert too, as both share the transaction.
        id = tx.exec(row.insertInto("class"), row.values()).lastInsertId;
        if (p.teacher_id > 0) bindClassTeacher(tx, id, p.teacher_id);
    });
    writeLog(c, kModule, "新增", p.name, "新增班级 " + p.name);
    ok(c, json{{"id", id}});
}

void handleClassUpdate(Context& c) {
    const std::int64_t id = paramInt(c, "id");
    // Asks for a live class only, so a disabled one can still be changed and enabled again.
    if (!classExists(c.db(), id)) return notFound(c, "班级不存在");
    classPayload p;
    if (!readClass(c, p, id)) return;
    Columns row = Columns::of(p);
    row.without("teacher_id").set("updated_at", nowText());
    c.db().transaction([&](store::Executor& tx) {
        tx.exec(row.update("class", "id = ? AND is_deleted = 0"), row.values({id}));
        // Called even when teacher_id is 0, unlike in create: that is how a change removes the
        // present teacher.
        bindClassTeacher(tx, id, p.teacher_id);
    });
    writeLog(c, kModule, "修改", p.name, "修改班级 " + p.name);
    ok(c);
}

void handleClassDelete(Context& c) {
    const std::int64_t id = paramInt(c, "id");
    auto cls = c.db().queryOne("SELECT name FROM class WHERE id = ? AND is_deleted = 0", {id});
    if (!cls) return notFound(c, "班级不存在");
    // Kept for the log entry written after the deletion.
    const std::string name = cls->text("name");
    // Children who have left or graduated do not block the deletion; their records keep the
    // class_id.
    if (c.db().queryInt("SELECT COUNT(*) FROM child WHERE class_id = ? AND is_deleted = 0 AND status = ?",
                        {id, "在园"}) > 0)
        return badRequest(c, "该班级仍有在园幼儿，请先转班后再删除");
    // The accounts are unbound with the class, or neither happens: no
    // teacher may keep a class that is gone.
    c.db().transaction([&](store::Executor& tx) {
        const std::string now = nowText();
        tx.exec("UPDATE class SET is_deleted = 1, teacher_id = NULL, updated_at = ? WHERE id = ?", {now, id});
        // Selected by class_id instead of the class's teacher_id, so every account that points to
        // the class is released.
        tx.exec("UPDATE sys_user SET class_id = NULL, updated_at = ? WHERE class_id = ?", {now, id});
    });
    writeLog(c, kModule, "删除", name, "删除班级 " + name);
    ok(c);
}

void handleClassChildren(Context& c) {
    const std::int64_t classID = paramInt(c, "id");
    if (!classExists(c.db(), classID)) return notFound(c, "班级不存在");
    const PageParams p = pageParams(c);
    // The empty status lists the children whatever their status. queryChildren applies no class
    // scope, which suits this route because only the principal reaches it.
    paged(c, queryChildren(c.db(), {classID, "", queryStr(c, "keyword")}, p.page, p.pageSize), p);
}

void handleClassOptions(Context& c) {
    const currentUser& user = *c.user;
    // A teacher without a class gets an empty list, not an error, and the query is spared.
    if (!user.IsPrincipal() && user.ClassID == 0) return ok(c, json::array());
    Conditions where("cl.is_deleted = 0");
    where.addIf(!user.IsPrincipal(), "cl.id = ?", {user.ClassID});
    json list = json::array();
    // Disabled classes are included, with their status in the reply for the client to tell them
    // apart.
    for (const store::Row& r :
         c.db().query("SELECT cl.id, cl.name, cl.type, cl.status, u.real_name AS teacher_name FROM class cl "
                      "LEFT JOIN sys_user u ON u.id = cl.teacher_id WHERE " +
                          where.sql() + " ORDER BY cl.id ASC",
                      where.params()))
        list.push_back(json{{"id", r.integer("id")},
                            {"name", r.text("name")},
                            {"type", r.text("type")},
                            {"status", r.integer("status")},
                            {"teacher_name", r.text("teacher_name")}});
    ok(c, std::move(list));
}

}  // namespace

std::vector<Route> classRoutes() {
    return {
        {"GET", "/api/options/classes", Access::LoggedIn, handleClassOptions},
        {"GET", "/api/classes", Access::Principal, handleClassList},
        {"POST", "/api/classes", Access::Principal, handleClassCreate},
        {"PUT", "/api/classes/:id", Access::Principal, handleClassUpdate},
        {"DELETE", "/api/classes/:id", Access::Principal, handleClassDelete},
        {"GET", "/api/classes/:id/children", Access::Principal, handleClassChildren},
    };
}

}  // namespace sd::api
