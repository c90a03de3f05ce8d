// Staff accounts: the principal lists them, creates principals and class
// teachers, and resets passwords. A new teacher takes over its class in the
// same transaction that creates it.
#include "api/password_rule.h"
#include "api/payload.h"
#include "api/server.h"
#include "api/vocab.h"
#include "util/crypto.h"
#include "util/text.h"

namespace sd::api {
namespace {

constexpr const char* kModule = "用户管理";

struct userPayload {
    std::string username, password, real_name, role;
    std::int64_t class_id = 0;

    template <class F>
    void fields(F& f) {
        f("username", username);
        f("password", password);
        f("real_name", real_name);
        f("role", role);
        f("class_id", class_id);
    }
};

struct resetPasswordRequest {
    std::string new_password;

    template <class F>
    void fields(F& f) {
        f("new_password", new_password);
    }
};

}  // namespace

// --- queries ---

ListPage Server::queryUsers(const std::string& keyword, std::int64_t page, std::int64_t pageSize) {
    Conditions where("u.is_deleted = 0");
    const std::string like = likeValue(keyword);
    where.addIf(!keyword.empty(), "(u.username LIKE ? OR u.real_name LIKE ?)", {like, like});
    static const PageQuery q{"sys_user u",
                             "SELECT u.id, u.username, u.real_name, u.role, u.class_id, cl.name, u.created_at "
                             "FROM sys_user u LEFT JOIN class cl ON cl.id = u.class_id",
                             {},
                             "u.id ASC"};
    return queryPage(db_, q, where, page, pageSize, [](const store::Row& r) {
        return json{{"id", r.integer(0)},
                    {"username", r.text(1)},
                    {"real_name", r.text(2)},
                    {"role", r.text(3)},
                    {"role_name", roleLabel(r.text(3))},
                    {"class_id", r.integer(4)},
                    {"class_name", r.text(5)},
                    {"created_at", r.text(6)}};
    });
}

// --- handlers ---

void Server::handleUserList(Context& c) {
    const PageParams p = pageParams(c);
    ListPage page = queryUsers(queryStr(c, "keyword"), p.page, p.pageSize);
    paged(c, std::move(page.list), page.total, p.page, p.pageSize);
}

void Server::handleUserCreate(Context& c) {
    userPayload p;
    if (!decodePayload(c.req.body, p)) return badRequest(c, "参数格式不正确");
    p.username = util::trim(p.username);
    p.real_name = util::trim(p.real_name);
    p.role = util::trim(p.role);
    if (!vocab::isLoginName(p.username)) return badRequest(c, "账号需为 3—20 位字母、数字或下划线");
    const std::size_t nameLength = util::utf8Length(p.real_name);
    if (nameLength < 2 || nameLength > 20) return badRequest(c, "姓名需为 2—20 个字符");
    if (!acceptablePassword(p.password)) return badRequest(c, "初始密码长度需为 6—64 位");
    if (p.role != "principal" && p.role != "teacher") return badRequest(c, "请选择正确的角色");
    const bool teacher = p.role == "teacher";
    if (!teacher) {
        p.class_id = 0;
    } else if (p.class_id <= 0 || !classExistsByID(p.class_id)) {
        return badRequest(c, "老师账号必须绑定有效班级");
    }
    if (db_.queryInt("SELECT COUNT(*) FROM sys_user WHERE username = ? AND is_deleted = 0", {p.username}) > 0)
        return badRequest(c, "登录账号已存在");

    const std::string hash = util::bcryptHash(p.password);
    std::int64_t id = 0;
    const std::string now = nowText();
    db_.transaction([&](store::Executor& tx) {
        id = tx.exec(
                   "INSERT INTO sys_user (username, password_hash, real_name, role, class_id, status, created_at, "
                   "updated_at, is_deleted) VALUES (?, ?, ?, ?, ?, 1, ?, ?, 0)",
                   {p.username, hash, p.real_name, p.role,
                    p.class_id > 0 ? store::Value(p.class_id) : store::Value(nullptr), now, now})
                 .lastInsertId;
        if (teacher) bindClassTeacher(tx, p.class_id, id);
    });
    writeLog(c.user->ID, c.user->Username, kModule, "新增", p.username,
             "新增" + roleLabel(p.role) + "账号 " + p.username);
    ok(c, json{{"id", id}});
}

void Server::handleUserResetPassword(Context& c) {
    resetPasswordRequest in;
    if (!decodePayload(c.req.body, in)) return badRequest(c, "参数格式不正确");
    if (!acceptablePassword(in.new_password)) return badRequest(c, "新密码长度需为 6—64 位");
    const std::int64_t id = paramInt(c, "id");
    auto account = db_.queryOne("SELECT username FROM sys_user WHERE id = ? AND is_deleted = 0", {id});
    if (!account) return notFound(c, "账号不存在");
    const std::string username = account->text(0);

    const std::string hash = util::bcryptHash(in.new_password);
    // Clearing the count and the lock lets the account sign in at once.
    db_.exec("UPDATE sys_user SET password_hash = ?, failed_count = 0, locked_until = '', updated_at = ? WHERE id = ?",
             {hash, nowText(), id});
    writeLog(c.user->ID, c.user->Username, kModule, "重置密码", username, "重置账号 " + username + " 的登录密码");
    ok(c);
}

}  // namespace sd::api
