// The children's records. Teachers keep their own class's records; only the
// principal deletes, and a record with daily care rows stays.
#include <cstdio>

#include "api/payload.h"
#include "api/server.h"
#include "api/vocab.h"
#include "util/text.h"

namespace sd::api {
namespace {

constexpr const char* kModule = "幼儿档案";
constexpr int kOptionLimit = 30;

struct childPayload {
    std::string name, gender, birthday;
    std::int64_t class_id = 0;
    std::string entry_date, guardian, phone, relation, allergy, medical_history, pickup_person, status, remark;

    template <class F>
    void fields(F& f) {
        f("name", name);
        f("gender", gender);
        f("birthday", birthday);
        f("class_id", class_id);
        f("entry_date", entry_date);
        f("guardian", guardian);
        f("phone", phone);
        f("relation", relation);
        f("allergy", allergy);
        f("medical_history", medical_history);
        f("pickup_person", pickup_person);
        f("status", status);
        f("remark", remark);
    }

    void normalize() {
        for (std::string* s : {&name, &gender, &birthday, &entry_date, &guardian, &phone, &relation, &allergy,
                               &medical_history, &pickup_person, &status, &remark})
            *s = util::trim(*s);
        if (status.empty()) status = "在园";
        if (gender.empty()) gender = "男";
    }

    // The first refusal, or "".
    std::string validate() const {
        const auto len = [](const std::string& s) { return util::utf8Length(s); };
        if (len(name) < 2 || len(name) > 20) return "幼儿姓名需为 2—20 个字符";
        if (!vocab::contains(vocab::genders(), gender)) return "请选择正确的性别";
        if (birthday.empty()) return "请选择出生日期";
        auto born = util::parseDate(birthday);
        if (!util::isValidDate(birthday) || !born) return "出生日期格式不正确";
        if (*born > util::now()) return "出生日期不能晚于今天";
        if (class_id <= 0) return "请选择班级";
        if (entry_date.empty()) return "请选择入园日期";
        if (!util::isValidDate(entry_date)) return "入园日期格式不正确";
        if (len(guardian) < 1 || len(guardian) > 20) return "家长姓名需为 1—20 个字符";
        if (!vocab::isPhone(phone)) return "联系电话格式不正确，请填写 11 位手机号或带区号固话";
        if (!vocab::contains(vocab::relations(), relation)) return "请选择正确的与幼儿关系";
        if (len(allergy) > 100) return "过敏史不能超过 100 个字符";
        if (len(medical_history) > 200) return "既往病史不能超过 200 个字符";
        if (len(pickup_person) > 200) return "接送人信息不能超过 200 个字符";
        if (!vocab::contains(vocab::childStatuses(), status)) return "请选择正确的幼儿状态";
        if (len(remark) > 200) return "备注不能超过 200 个字符";
        return "";
    }

    // The thirteen fields in the order of the statements below.
    store::Params values() const {
        return {name,     gender,  birthday,        class_id,      entry_date, guardian, phone,
                relation, allergy, medical_history, pickup_person, status,     remark};
    }
};

// Decodes, normalizes and validates; false once the refusal has been answered.
bool readChild(Context& c, childPayload& p) {
    if (!decodePayload(c.req.body, p)) {
        badRequest(c, "参数格式不正确");
        return false;
    }
    p.normalize();
    if (std::string msg = p.validate(); !msg.empty()) {
        badRequest(c, msg);
        return false;
    }
    return true;
}

// The principal reaches every class; a teacher only its own (none without one).
bool reachesClass(const currentUser& user, std::int64_t classID) {
    return user.IsPrincipal() || (user.ClassID > 0 && user.ClassID == classID);
}

std::string childNumber(std::int64_t id) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "SD%06lld", static_cast<long long>(id));
    return buf;
}

const char* const kChildSelect =
    "SELECT c.id, c.child_no, c.name, c.gender, c.birthday, c.class_id, cl.name, c.entry_date, c.guardian, "
    "c.phone, c.relation, c.allergy, c.medical_history, c.pickup_person, c.status, c.remark "
    "FROM child c LEFT JOIN class cl ON cl.id = c.class_id";

json childRow(const store::Row& r) {
    return json{{"id", r.integer(0)},
                {"child_no", r.text(1)},
                {"name", r.text(2)},
                {"gender", r.text(3)},
                {"birthday", r.text(4)},
                {"class_id", r.integer(5)},
                {"class_name", r.text(6)},
                {"entry_date", r.text(7)},
                {"guardian", r.text(8)},
                {"phone", r.text(9)},
                {"relation", r.text(10)},
                {"allergy", r.text(11)},
                {"medical_history", r.text(12)},
                {"pickup_person", r.text(13)},
                {"status", r.text(14)},
                {"remark", r.text(15)}};
}

}  // namespace

// --- queries ---

bool Server::classExists(std::int64_t classID, bool enabledOnly) {
    auto row = db_.queryOne("SELECT status FROM class WHERE id = ? AND is_deleted = 0", {classID});
    return row && (!enabledOnly || row->integer(0) == 1);
}

ListPage Server::queryChildren(std::int64_t classID, const std::string& status, const std::string& keyword,
                               std::int64_t page, std::int64_t pageSize) {
    Conditions where("c.is_deleted = 0");
    where.addIf(classID > 0, "c.class_id = ?", {classID});
    where.addIf(!status.empty(), "c.status = ?", {status});
    const std::string like = likeValue(keyword);
    where.addIf(!keyword.empty(), "(c.name LIKE ? OR c.phone LIKE ? OR c.guardian LIKE ? OR c.child_no LIKE ?)",
                {like, like, like, like});
    static const PageQuery q{"child c", kChildSelect, {}, "c.id DESC"};
    return queryPage(db_, q, where, page, pageSize, childRow);
}

std::optional<json> Server::childByID(std::int64_t childID) {
    auto row = db_.queryOne(std::string(kChildSelect) + " WHERE c.id = ? AND c.is_deleted = 0", {childID});
    if (!row) return std::nullopt;
    return childRow(*row);
}

Server::ScopedChild Server::scopedChild(const currentUser& user, std::int64_t childID) {
    if (childID <= 0) return {};
    auto row = db_.queryOne("SELECT name, class_id FROM child WHERE id = ? AND is_deleted = 0", {childID});
    if (!row || !reachesClass(user, row->integer(1))) return {};
    return {childID, row->text(0), true};
}

// --- handlers ---

void Server::handleChildList(Context& c) {
    const ClassScope scope = classScope(getUser(c), queryInt(c, "class_id"));
    if (!scope.allowed) return forbidden(c, "当前账号未绑定班级，请联系园长");
    const PageParams p = pageParams(c);
    ListPage page = queryChildren(scope.classID, queryStr(c, "status"), queryStr(c, "keyword"), p.page, p.pageSize);
    paged(c, std::move(page.list), page.total, p.page, p.pageSize);
}

void Server::handleClassChildren(Context& c) {
    const std::int64_t classID = paramInt(c, "id");
    if (!classExistsByID(classID)) return notFound(c, "班级不存在");
    const PageParams p = pageParams(c);
    ListPage page = queryChildren(classID, "", queryStr(c, "keyword"), p.page, p.pageSize);
    paged(c, std::move(page.list), page.total, p.page, p.pageSize);
}

void Server::handleChildDetail(Context& c) {
    auto child = childByID(paramInt(c, "id"));
    if (!child) return notFound(c, "幼儿档案不存在");
    if (!reachesClass(*c.user, (*child)["class_id"].get<std::int64_t>()))
        return forbidden(c, "无权查看其他班级的幼儿档案");
    ok(c, std::move(*child));
}

void Server::handleChildCreate(Context& c) {
    childPayload p;
    if (!readChild(c, p)) return;
    if (!classExists(p.class_id, true)) return badRequest(c, "请选择启用状态的班级");
    if (!reachesClass(*c.user, p.class_id)) return forbidden(c, "只能录入本班幼儿档案");

    std::int64_t id = 0;
    std::string number;
    const std::string now = nowText();
    // The number comes from the row id; row and number are written together
    // or not at all, so no record is ever left without its number.
    db_.transaction([&](store::Executor& tx) {
        store::Params values = p.values();
        values.insert(values.end(), {now, now});
        id = tx.exec(
                   "INSERT INTO child (child_no, name, gender, birthday, class_id, entry_date, guardian, phone, "
                   "relation, allergy, medical_history, pickup_person, status, remark, created_at, updated_at, "
                   "is_deleted) VALUES ('', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)",
                   values)
                 .lastInsertId;
        number = childNumber(id);
        tx.exec("UPDATE child SET child_no = ? WHERE id = ?", {number, id});
    });
    writeLog(c.user->ID, c.user->Username, kModule, "新增", p.name, "新增幼儿档案 " + number);
    ok(c, json{{"id", id}, {"child_no", number}});
}

void Server::handleChildUpdate(Context& c) {
    const std::int64_t id = paramInt(c, "id");
    auto child = childByID(id);
    if (!child) return notFound(c, "幼儿档案不存在");
    if (!reachesClass(*c.user, (*child)["class_id"].get<std::int64_t>())) return forbidden(c, "只能修改本班幼儿档案");
    childPayload p;
    if (!readChild(c, p)) return;
    if (!classExists(p.class_id, false)) return badRequest(c, "所选班级不存在");
    if (!reachesClass(*c.user, p.class_id)) return forbidden(c, "只能将幼儿保留在本班");

    store::Params values = p.values();
    values.insert(values.end(), {nowText(), id});
    db_.exec(
        "UPDATE child SET name = ?, gender = ?, birthday = ?, class_id = ?, entry_date = ?, guardian = ?, "
        "phone = ?, relation = ?, allergy = ?, medical_history = ?, pickup_person = ?, status = ?, remark = ?, "
        "updated_at = ? WHERE id = ? AND is_deleted = 0",
        values);
    writeLog(c.user->ID, c.user->Username, kModule, "修改", p.name,
             "修改幼儿档案 " + (*child)["child_no"].get<std::string>());
    ok(c);
}

void Server::handleChildDelete(Context& c) {
    const std::int64_t id = paramInt(c, "id");
    auto child = childByID(id);
    if (!child) return notFound(c, "幼儿档案不存在");
    // Any live check or attendance row refuses; EXISTS stops at the first one.
    if (db_.queryInt("SELECT EXISTS (SELECT 1 FROM morning_check WHERE child_id = ? AND is_deleted = 0) "
                     "OR EXISTS (SELECT 1 FROM attendance WHERE child_id = ? AND is_deleted = 0)",
                     {id, id}))
        return badRequest(c, "该幼儿已产生晨检或接送记录，不能删除，请将状态改为离园");
    db_.exec("UPDATE child SET is_deleted = 1, updated_at = ? WHERE id = ?", {nowText(), id});
    writeLog(c.user->ID, c.user->Username, kModule, "删除", (*child)["name"].get<std::string>(),
             "删除幼儿档案 " + (*child)["child_no"].get<std::string>());
    ok(c);
}

void Server::handleChildOptions(Context& c) {
    const ClassScope scope = classScope(getUser(c), queryInt(c, "class_id"));
    if (!scope.allowed) return forbidden(c, "当前账号未绑定班级，请联系园长");
    const std::string keyword = queryStr(c, "keyword");
    const std::string like = likeValue(keyword);
    Conditions where("c.is_deleted = 0");
    where.addIf(scope.classID > 0, "c.class_id = ?", {scope.classID});
    where.addIf(!keyword.empty(), "(c.name LIKE ? OR c.phone LIKE ? OR c.child_no LIKE ?)", {like, like, like});
    json list = json::array();
    for (const store::Row& r :
         db_.query("SELECT c.id, c.child_no, c.name, cl.name, c.status, c.phone, c.guardian FROM child c "
                   "LEFT JOIN class cl ON cl.id = c.class_id WHERE " +
                       where.sql() + " ORDER BY c.id DESC LIMIT ?",
                   where.paramsWith({kOptionLimit})))
        list.push_back(json{{"id", r.integer(0)},
                            {"child_no", r.text(1)},
                            {"name", r.text(2)},
                            {"class_name", r.text(3)},
                            {"status", r.text(4)},
                            {"phone", r.text(5)},
                            {"guardian", r.text(6)}});
    ok(c, std::move(list));
}

}  // namespace sd::api
