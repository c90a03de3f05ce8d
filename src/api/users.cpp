// Staff accounts: the principal lists them, creates principals and class
// teachers, and resets passwords. A new teacher takes over its class in the
// same transaction that creates it.
#include "api/users.h"

#include "api/classes.h"
#include "api/columns.h"
#include "api/logs.h"
#include "api/password_rule.h"
#include "api/read_payload.h"
#include "api/users_payload.h"
#include "api/vocab.h"
#include "util/crypto.h"
#include "util/text.h"

namespace sd::api {
namespace {

// Both changing handlers hand this to writeLog, so creations and resets are logged under one
// module name.
constexpr const char* kModule = "用户管理";

}  // namespace

// --- queries ---

UserFilter userFilters(const Context& c) { return {queryStr(c, "keyword")}; }

// An empty keyword adds no condition and lists each account not deleted; otherwise one LIKE value
// is bound twice, once per name column. The page numbers and the sink go straight through to
// queryPage.
ListPage queryUsers(store::Executor& db, const UserFilter& f, std::int64_t page, std::int64_t pageSize, RowSink* sink) {
    Conditions where("u.is_deleted = 0");
    const std::string like = likeValue(f.keyword);
    where.addIf(!f.keyword.empty(), "(u.username LIKE ? OR u.real_name LIKE ?)", {like, like});
    // The count leaves the class join out: the conditions name only columns of u, and a LEFT JOIN
    // drops no account, so principals without a class are still listed. A condition on cl would
    // need the join in countFrom too.
    static const PageQuery q{.countFrom = "sys_user u",
                             .select =
                                 "SELECT u.id, u.username, u.real_name, u.role, u.class_id, cl.name AS class_name, "
                                 "u.created_at FROM sys_user u LEFT JOIN class cl ON cl.id = u.class_id",
                             .orderBy = "u.id ASC"};
    return queryPage(db, q, where, page, pageSize, sink, [](const store::Row& r) {
        return json{{"id", r.integer("id")},
                    {"username", r.text("username")},
                    {"real_name", r.text("real_name")},
                    {"role", r.text("role")},
                    {"role_name", roleLabel(r.text("role"))},
                    {"class_id", r.integer("class_id")},
                    {"class_name", r.text("class_name")},
                    {"created_at", r.text("created_at")}};
    });
}

// --- handlers ---

namespace {

void handleUserList(Context& c) {
    const PageParams p = pageParams(c);
    paged(c, queryUsers(c.db(), userFilters(c), p.page, p.pageSize), p);
}

// Each refusal returns before anything is written. After the checks come the hash, the
// transaction, the log entry and the reply with the new id.
void handleUserCreate(Context& c) {
    userPayload p;
    if (!readPayload(c, p)) return;
    const bool teacher = p.role == "teacher";
    if (!teacher) {
        // A class sent along with a principal is dropped: role principal with class_id 5 becomes 0
        // here and is stored as NULL below.
        p.class_id = 0;
    } else if (p.class_id <= 0 || !classExists(c.db(), p.class_id)) {
        // Reached also when the body names no class, since class_id then keeps its default 0 and
        // the lookup is skipped.
        return badRequest(c, "老师账号必须绑定有效班级");
    }
    // Deleted accounts do not count as holding their login name here.
    if (c.db().queryInt("SELECT COUNT(*) FROM sys_user WHERE username = ? AND is_deleted = 0", {p.username}) > 0)
        return badRequest(c, "登录账号已存在");

    // bcrypt is slow by design, so the hash is made before the transaction opens rather than while
    // it is held.
    const std::string hash = util::bcryptHash(p.password);
    std::int64_t id = 0;
    const std::string now = nowText();
    // Only the password's hash is kept.
    Columns row = Columns::of(p);
    row.without("password").set("password_hash", hash);
    // This replaces the class_id taken from the payload, so that no class is stored as NULL and
    // not as 0.
    row.set("class_id", p.class_id > 0 ? store::Value(p.class_id) : store::Value(nullptr)).set("status", 1);
    row.set("created_at", now).set("updated_at", now).set("is_deleted", 0);
    c.db().transaction([&](store::Executor& tx) {
        // The id is needed at once to bind the class, and again after the transaction for the
        // reply.
        id = tx.exec(row.insertInto("sys_user"), row.values()).lastInsertId;
        if (teacher) bindClassTeacher(tx, p.class_id, id);
    });
    // Logged after the transaction, so an insert or binding that throws leaves no entry about an
    // account that was not created.
    writeLog(c, kModule, "新增", p.username, "新增" + roleLabel(p.role) + "账号 " + p.username);
    ok(c, json{{"id", id}});
}

void handleUserResetPassword(Context& c) {
    resetPasswordRequest in;
    if (!readPayload(c, in)) return;
    const std::int64_t id = paramInt(c, "id");
    // The login name serves two ends: its absence means an unknown or deleted account, and the log
    // entry quotes it.
    auto account = c.db().queryOne("SELECT username FROM sys_user WHERE id = ? AND is_deleted = 0", {id});
    if (!account) return notFound(c, "账号不存在");
    const std::string username = account->text("username");

    const std::string hash = util::bcryptHash(in.new_password);
    // Clearing the count and the lock lets the account sign in at once.
    c.db().exec(
        "UPDATE sys_user SET password_hash = ?, failed_count = 0, locked_until = '', updated_at = ? WHERE id = ?",
        {hash, nowText(), id});
    writeLog(c, kModule, "重置密码", username, "重置账号 " + username + " 的登录密码");
    ok(c);
}

}  // namespace

// The :id segment of the reset route is what handleUserResetPassword reads through paramInt, so
// the two names must stay the same.
std::vector<Route> userRoutes() {
    return {
        {"GET", "/api/users", Access::Principal, handleUserList},
        {"POST", "/api/users", Access::Principal, handleUserCreate},
        {"POST", "/api/users/:id/reset-password", Access::Principal, handleUserResetPassword},
    };
}

}  // namespace sd::api
