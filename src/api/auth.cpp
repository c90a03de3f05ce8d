/*
 * Checks a login against the stored account, counts wrong passwords towards a timed lock, and
 * starts or ends sessions. Login reads the account once and passes the lock value it saw to the
 * write that follows, whether that counts a failure or clears the count. Both writes repeat the
 * lock test in their WHERE, so attempts running side by side cannot overwrite a fresh lock. A
 * session is created only after the clearing step has not reported a lock. Logout, profile and
 * password change work on the user already attached to the request.
 */
#include "api/auth.h"

#include "api/auth_payload.h"
#include "api/logs.h"
#include "api/password_rule.h"
#include "api/payload.h"
#include "api/read_payload.h"
#include "api/response.h"
#include "util/crypto.h"
#include "util/text.h"

namespace sd::api {
namespace {

// The reply texts spell out this limit and the lock time as plain digits, so a change here must be
// made in them as well.
constexpr int kMaxFailures = 5;
constexpr std::chrono::minutes kLockTime{15};

constexpr const char* kWrongCredentials = "账号或密码错误";
constexpr const char* kLockedNow = "连续登录失败次数过多，账号已锁定，请 15 分钟后再试";

// A stored lock that does not parse as a time is no lock.
bool isLocked(const std::string& lockedUntil) {
    // A lock that ends exactly now is over, which agrees with the locked_until <= now test in the
    // two writes below.
    const auto until = util::parseDateTime(lockedUntil);
    return until && *until > util::now();
}

void unauthorized(Context& c, const std::string& message) { fail(c, 401, 40100, message); }

}  // namespace

nlohmann::json toUserInfo(const currentUser& u) {
    return {{"id", u.ID},     {"username", u.Username}, {"real_name", u.RealName},
            {"role", u.Role}, {"class_id", u.ClassID},  {"role_name", roleLabel(u.Role)}};
}

// --- queries ---

std::optional<LoginAccount> queryLoginAccount(store::Executor& db, const std::string& username) {
    // Status is fetched, not filtered, so that login can give a disabled account its own reply; a
    // deleted one is simply not found.
    auto row = db.queryOne(
        "SELECT id, username, real_name, role, class_id, password_hash, status, locked_until "
        "FROM sys_user WHERE username = ? AND is_deleted = 0",
        {username});
    if (!row) return std::nullopt;
    const store::Row& r = *row;
    return LoginAccount{
        {r.integer("id"), r.text("username"), r.text("real_name"), r.text("role"), r.integer("class_id")},
        r.text("password_hash"),
        r.integer("status"),
        r.text("locked_until")};
}

// The WHERE of both writes matches only while the account is as unlocked as
// the lock check saw it: its lock unchanged, or one that has run out. Locks
// are written by this program in the fixed-width form, so text order is time
// order.
LoginFailure recordLoginFailure(store::Executor& db, std::int64_t userID, const std::string& lockedUntilSeen) {
    // All three CASE tests see the count from before the update. With failed_count 3 the row goes
    // to 4 and the lock stays; with 4 the test 4 + 1 >= 5 holds, so the count returns to 0 and the
    // lock is set 15 minutes ahead. Starting from 0 gives the account a full five tries once the
    // lock has run out.
    const std::string now = nowText();
    const std::string lockUntil = util::formatDateTime(util::now() + kLockTime);
    auto rows = db.query(
        "UPDATE sys_user SET "
        "failed_count = CASE WHEN failed_count + 1 >= ?1 THEN 0 ELSE failed_count + 1 END, "
        "locked_until = CASE WHEN failed_count + 1 >= ?1 THEN ?2 ELSE locked_until END, "
        "updated_at = CASE WHEN failed_count + 1 >= ?1 THEN ?3 ELSE updated_at END "
        "WHERE id = ?4 AND (locked_until = ?5 OR locked_until <= ?3) "
        "RETURNING failed_count, locked_until",
        {kMaxFailures, lockUntil, now, userID, lockedUntilSeen});
    // No row came back, so the WHERE did not match: the lock is no longer the one seen and is
    // still running.
    if (rows.empty()) return LoginFailure::AlreadyLocked;
    // RETURNING gives the values after the update, so a zero count together with the very lock
    // text built above marks the failure that locked the account.
    return rows[0].integer("failed_count") == 0 && rows[0].text("locked_until") == lockUntil ? LoginFailure::Locked
                                                                                             : LoginFailure::Counted;
}

// Login calls this after each right password, even with no failures on record, because the WHERE
// doubles as a last look at the lock.
bool clearLoginFailures(store::Executor& db, std::int64_t userID, const std::string& lockedUntilSeen) {
    const std::string now = nowText();
    return db.exec(
                 "UPDATE sys_user SET failed_count = 0, locked_until = '', updated_at = ?1 "
                 "WHERE id = ?2 AND (locked_until = ?3 OR locked_until <= ?1)",
                 {now, userID, lockedUntilSeen})
               .changes > 0;
}

std::optional<std::string> queryPasswordHash(store::Executor& db, std::int64_t userID) {
    auto row = db.queryOne("SELECT password_hash FROM sys_user WHERE id = ?", {userID});
    if (!row) return std::nullopt;
    return row->text("password_hash");
}

// Stores the text as it is given; the caller must have hashed it already.
void updatePasswordHash(store::Executor& db, std::int64_t userID, const std::string& hash) {
    db.exec("UPDATE sys_user SET password_hash = ?, updated_at = ? WHERE id = ?", {hash, nowText(), userID});
}

// --- handlers ---

namespace {

void handleLogin(Context& c) {
    loginRequest in;
    const bool decoded = decodePayload(c.req.body, in);
    // Only the name is trimmed; spaces in a password count as part of it.
    const std::string username = util::trim(in.username);
    if (!decoded || username.empty() || in.password.empty()) return badRequest(c, "请输入账号与密码");

    // A database failure here is a 500 like everywhere else, not a wrong password.
    const auto account = queryLoginAccount(c.db(), username);
    if (!account) return unauthorized(c, kWrongCredentials);
    // Tested before bcrypt runs, so tries against a locked account are neither verified nor
    // counted.
    if (isLocked(account->lockedUntil)) return forbidden(c, kLockedNow);
    if (account->status != 1) return forbidden(c, "账号已停用，请联系园长");

    const std::int64_t id = account->user.ID;
    if (!util::bcryptVerify(in.password, account->passwordHash)) {
        // The count's write failing does not change the answer.
        LoginFailure outcome = LoginFailure::Counted;
        try {
            outcome = recordLoginFailure(c.db(), id, account->lockedUntil);
        } catch (const store::DatabaseError& e) {
            c.errors.push_back(e.what());
        }
        if (outcome == LoginFailure::AlreadyLocked) return forbidden(c, kLockedNow);
        if (outcome == LoginFailure::Locked) return unauthorized(c, "连续登录失败 5 次，账号已锁定 15 分钟");
        return unauthorized(c, kWrongCredentials);
    }

    // Starts as true so that a failed write, noted in c.errors, does not turn a right password
    // away; only a write that matched no row does.
    bool cleared = true;
    try {
        cleared = clearLoginFailures(c.db(), id, account->lockedUntil);
    } catch (const store::DatabaseError& e) {
        c.errors.push_back(e.what());
    }
    // Locked by failures that ran alongside this attempt: the lock holds for it too.
    if (!cleared) return forbidden(c, kLockedNow);

    const std::string token = c.svc.sessions.Create(id);
    // The route is public, so the log entry takes its user from the account just looked up instead
    // of c.user.
    writeLogAs(c.db(), id, account->user.Username, "登录", "登录", account->user.Username, "登录成功");
    ok(c, {{"token", token}, {"user", toUserInfo(account->user)}});
}

void handleLogout(Context& c) {
    c.svc.sessions.Delete(c.token);
    writeLog(c, "登录", "退出", c.user->Username, "退出登录");
    ok(c);
}

void handleProfile(Context& c) { ok(c, {{"user", toUserInfo(*c.user)}}); }

void handleChangePassword(Context& c) {
    changePasswordRequest in;
    if (!readPayload(c, in)) return;
    const auto hash = queryPasswordHash(c.db(), c.user->ID);
    if (!hash) return serverError(c, "account row missing");
    if (!util::bcryptVerify(in.old_password, *hash)) return badRequest(c, "原密码不正确");

    // Reached only after the old password has been verified against the stored hash.
    updatePasswordHash(c.db(), c.user->ID, util::bcryptHash(in.new_password));
    writeLog(c, "用户管理", "修改", c.user->Username, "修改登录密码");
    ok(c);
}

}  // namespace

// Only login is public; the other handlers dereference c.user and depend on LoggedIn.
std::vector<Route> authRoutes() {
    return {
        {"POST", "/api/auth/login", Access::Public, handleLogin},
        {"POST", "/api/auth/logout", Access::LoggedIn, handleLogout},
        {"GET", "/api/auth/profile", Access::LoggedIn, handleProfile},
        {"POST", "/api/auth/change-password", Access::LoggedIn, handleChangePassword},
    };
}

}  // namespace sd::api
