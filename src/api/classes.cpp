// Classes and their one class teacher. The class's teacher_id and the
// teacher's class_id mirror each other; every write that moves a teacher runs
// with its binding in one transaction so the two never disagree.
#include "api/payload.h"
#include "api/server.h"
#include "api/vocab.h"
#include "util/text.h"

namespace sd::api {
namespace {

constexpr const char* kModule = "班级管理";

struct classPayload {
    std::string name, type;
    std::int64_t teacher_id = 0;
    std::int64_t capacity = 0;
    std::int64_t status = 0;  // absent: disabled

    template <class F>
    void fields(F& f) {
        f("name", name);
        f("type", type);
        f("teacher_id", teacher_id);
        f("capacity", capacity);
        f("status", status);
    }

    // Trims name and type in place; the first refusal, or "".
    std::string validate() {
        name = util::trim(name);
        type = util::trim(type);
        const std::size_t len = util::utf8Length(name);
        if (len < 2 || len > 30) return "班级名称需为 2—30 个字符";
        if (!vocab::contains(vocab::classTypes(), type)) return "请选择正确的班型";
        if (capacity < 1 || capacity > 200) return "额定人数需为 1—200";
        if (status != 0 && status != 1) return "班级状态不正确";
        return "";
    }
};

// Decodes and validates the body, then the name and teacher rules shared by
// create and change; false once the refusal has been answered.
bool readClass(Server& s, Context& c, classPayload& p, std::int64_t ownID) {
    if (!decodePayload(c.req.body, p)) {
        badRequest(c, "参数格式不正确");
        return false;
    }
    if (std::string msg = p.validate(); !msg.empty()) {
        badRequest(c, msg);
        return false;
    }
    if (s.classByName(p.name, ownID) > 0) {
        badRequest(c, "班级名称已存在");
        return false;
    }
    if (p.teacher_id > 0 && !s.teacherExists(p.teacher_id)) {
        badRequest(c, "所选带班老师不存在");
        return false;
    }
    return true;
}

}  // namespace

// --- queries ---

bool Server::classExistsByID(std::int64_t classID) { return classExists(classID, false); }

std::int64_t Server::classByName(const std::string& name, std::int64_t leaveOutID) {
    return db_.queryInt("SELECT id FROM class WHERE name = ? AND is_deleted = 0 AND id <> ? LIMIT 1",
                        {name, leaveOutID});
}

bool Server::teacherExists(std::int64_t accountID) {
    return accountID > 0 &&
           db_.queryOne("SELECT 1 FROM sys_user WHERE id = ? AND role = 'teacher' AND is_deleted = 0", {accountID});
}

void Server::bindClassTeacher(store::Executor& tx, std::int64_t classID, std::int64_t teacherID) {
    auto cls = tx.queryOne("SELECT teacher_id FROM class WHERE id = ?", {classID});
    if (!cls) throw store::DatabaseError("bind class teacher: no class " + std::to_string(classID));
    const std::int64_t present = nullInt64(cls->cols[0]);
    const std::string now = nowText();

    if (present > 0 && present != teacherID)
        tx.exec("UPDATE sys_user SET class_id = NULL, updated_at = ? WHERE id = ?", {now, present});
    if (teacherID <= 0) {
        tx.exec("UPDATE class SET teacher_id = NULL WHERE id = ?", {classID});
        return;
    }
    tx.exec("UPDATE class SET teacher_id = NULL WHERE teacher_id = ? AND id <> ? AND is_deleted = 0",
            {teacherID, classID});
    tx.exec("UPDATE sys_user SET class_id = NULL WHERE class_id = ? AND id <> ? AND is_deleted = 0",
            {classID, teacherID});
    tx.exec("UPDATE class SET teacher_id = ? WHERE id = ?", {teacherID, classID});
    tx.exec("UPDATE sys_user SET class_id = ?, updated_at = ? WHERE id = ?", {classID, now, teacherID});
}

ListPage Server::queryClasses(const std::string& keyword, int status, std::int64_t page, std::int64_t pageSize) {
    Conditions where("cl.is_deleted = 0");
    const std::string like = likeValue(keyword);
    where.addIf(!keyword.empty(), "(cl.name LIKE ? OR cl.type LIKE ?)", {like, like});
    where.addIf(status == 0 || status == 1, "cl.status = ?", {status});
    static const PageQuery q{
        "class cl",
        "SELECT cl.id, cl.name, cl.type, cl.teacher_id, u.real_name, cl.capacity, cl.status, "
        "(SELECT COUNT(*) FROM child ch WHERE ch.class_id = cl.id AND ch.is_deleted = 0 AND ch.status = ?), "
        "cl.created_at FROM class cl LEFT JOIN sys_user u ON u.id = cl.teacher_id",
        {"在园"},
        "cl.id ASC"};
    return queryPage(db_, q, where, page, pageSize, [](const store::Row& r) {
        return json{{"id", r.integer(0)},         {"name", r.text(1)},           {"type", r.text(2)},
                    {"teacher_id", r.integer(3)}, {"teacher_name", r.text(4)},   {"capacity", r.integer(5)},
                    {"status", r.integer(6)},     {"child_count", r.integer(7)}, {"created_at", r.text(8)}};
    });
}

// --- handlers ---

void Server::handleClassList(Context& c) {
    const PageParams p = pageParams(c);
    const std::string status = queryStr(c, "status");
    const int statusFilter = status == "0" ? 0 : status == "1" ? 1 : -1;
    ListPage page = queryClasses(queryStr(c, "keyword"), statusFilter, p.page, p.pageSize);
    paged(c, std::move(page.list), page.total, p.page, p.pageSize);
}

void Server::handleClassCreate(Context& c) {
    classPayload p;
    if (!readClass(*this, c, p, 0)) return;
    std::int64_t id = 0;
    const std::string now = nowText();
    db_.transaction([&](store::Executor& tx) {
        id = tx.exec(
                   "INSERT INTO class (name, type, capacity, status, created_at, updated_at, is_deleted) "
                   "VALUES (?, ?, ?, ?, ?, ?, 0)",
                   {p.name, p.type, p.capacity, p.status, now, now})
                 .lastInsertId;
        if (p.teacher_id > 0) bindClassTeacher(tx, id, p.teacher_id);
    });
    writeLog(c.user->ID, c.user->Username, kModule, "新增", p.name, "新增班级 " + p.name);
    ok(c, json{{"id", id}});
}

void Server::handleClassUpdate(Context& c) {
    const std::int64_t id = paramInt(c, "id");
    if (!classExistsByID(id)) return notFound(c, "班级不存在");
    classPayload p;
    if (!readClass(*this, c, p, id)) return;
    db_.transaction([&](store::Executor& tx) {
        tx.exec(
            "UPDATE class SET name = ?, type = ?, capacity = ?, status = ?, updated_at = ? "
            "WHERE id = ? AND is_deleted = 0",
            {p.name, p.type, p.capacity, p.status, nowText(), id});
        bindClassTeacher(tx, id, p.teacher_id);
    });
    writeLog(c.user->ID, c.user->Username, kModule, "修改", p.name, "修改班级 " + p.name);
    ok(c);
}

void Server::handleClassDelete(Context& c) {
    const std::int64_t id = paramInt(c, "id");
    auto cls = db_.queryOne("SELECT name FROM class WHERE id = ? AND is_deleted = 0", {id});
    if (!cls) return notFound(c, "班级不存在");
    const std::string name = cls->text(0);
    if (db_.queryInt("SELECT COUNT(*) FROM child WHERE class_id = ? AND is_deleted = 0 AND status = ?", {id, "在园"}) >
        0)
        return badRequest(c, "该班级仍有在园幼儿，请先转班后再删除");
    // The accounts are unbound with the class, or neither happens: no
    // teacher may keep a class that is gone.
    db_.transaction([&](store::Executor& tx) {
        const std::string now = nowText();
        tx.exec("UPDATE class SET is_deleted = 1, teacher_id = NULL, updated_at = ? WHERE id = ?", {now, id});
        tx.exec("UPDATE sys_user SET class_id = NULL, updated_at = ? WHERE class_id = ?", {now, id});
    });
    writeLog(c.user->ID, c.user->Username, kModule, "删除", name, "删除班级 " + name);
    ok(c);
}

void Server::handleClassOptions(Context& c) {
    const currentUser& user = *c.user;
    if (!user.IsPrincipal() && user.ClassID == 0) return ok(c, json::array());
    Conditions where("cl.is_deleted = 0");
    where.addIf(!user.IsPrincipal(), "cl.id = ?", {user.ClassID});
    json list = json::array();
    for (const store::Row& r : db_.query("SELECT cl.id, cl.name, cl.type, cl.status, u.real_name FROM class cl "
                                         "LEFT JOIN sys_user u ON u.id = cl.teacher_id WHERE " +
                                             where.sql() + " ORDER BY cl.id ASC",
                                         where.params()))
        list.push_back(json{{"id", r.integer(0)},
                            {"name", r.text(1)},
                            {"type", r.text(2)},
                            {"status", r.integer(3)},
                            {"teacher_name", r.text(4)}});
    ok(c, std::move(list));
}

}  // namespace sd::api
