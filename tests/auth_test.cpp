// Login with its failure count and lock, logout, profile and the own
// password change, through the real server.
#include <map>
#include <thread>
#include <vector>

#include "api/auth.h"
#include "store/store.h"
#include "support/test_server.h"
#include "util/clock.h"
#include "util/crypto.h"

namespace sd::test {
namespace {

using namespace std::chrono_literals;

// Expected with a 403 for any attempt during a lock, right password or not; kFifthFailure below
// goes with a 401 and only to the attempt that sets the lock.
const std::string kLockMessage = "连续登录失败次数过多，账号已锁定，请 15 分钟后再试";
const std::string kFifthFailure = "连续登录失败 5 次，账号已锁定 15 分钟";

Reply tryLogin(TestServer& s, const std::string& username, const std::string& password) {
    return s.post("/api/auth/login", json{{"username", username}, {"password", password}});
}

// One account's counters as stored. lockedUntil stays text: empty means no lock, and some tests
// store values in it that are no valid time.
struct LockState {
    std::int64_t failedCount;
    std::string lockedUntil;
};
// Reads the row directly, so looking cannot change the counters. It is dereferenced unchecked: the
// username must exist in sys_user.
LockState lockState(TestServer& s, const std::string& username) {
    auto row = s.db().queryOne("SELECT failed_count, locked_until FROM sys_user WHERE username = ?", {username});
    return {row->integer(0), row->text(1)};
}

class Auth : public ::testing::Test {
protected:
    // The test clock lives outside the fixture, so time added by one test would otherwise shift
    // the next. GoogleTest calls this even after a failed ASSERT.
    void TearDown() override { util::resetClockForTests(); }
    TestServer s;
};

TEST_F(Auth, LoginAnswersTokenAndAccountAndLogsIt) {
    const std::int64_t id = s.addUser("teacher1", "secret1", "teacher", 4, "李老师");
    Reply r = tryLogin(s, "teacher1", "secret1");
    ASSERT_EQ(r.status, 200) << r.text;
    const std::string token = r.data()["token"];
    EXPECT_EQ(token.size(), 48u);
    const json user = {{"id", id},          {"username", "teacher1"}, {"real_name", "李老师"},
                       {"role", "teacher"}, {"class_id", 4},          {"role_name", "老师"}};
    EXPECT_EQ(r.data()["user"], user);
    EXPECT_EQ(s.get("/api/auth/profile", token).data(), json({{"user", user}}));

    auto log = s.db().queryOne("SELECT user_id, username, module, action, target, detail FROM sys_log");
    ASSERT_TRUE(log);
    EXPECT_EQ(log->integer(0), id);
    EXPECT_EQ(log->text(1), "teacher1");
    EXPECT_EQ(log->text(2), "登录");
    EXPECT_EQ(log->text(3), "登录");
    EXPECT_EQ(log->text(4), "teacher1");
    EXPECT_EQ(log->text(5), "登录成功");

    EXPECT_EQ(s.post("/api/auth/logout", json::object(), token).status, 200);
    auto out = s.db().queryOne("SELECT module, action, target, detail FROM sys_log ORDER BY id DESC");
    EXPECT_EQ(out->text(0) + "/" + out->text(1) + "/" + out->text(2) + "/" + out->text(3),
              "登录/退出/teacher1/退出登录");
}

TEST_F(Auth, PrincipalProfileHasNoClass) {
    Reply r = s.get("/api/auth/profile", s.loginAdmin());
    EXPECT_EQ(r.data()["user"]["role"], "principal");
    EXPECT_EQ(r.data()["user"]["role_name"], "园长");
    EXPECT_EQ(r.data()["user"]["class_id"], 0);
}

TEST_F(Auth, LoginInputRules) {
    const std::string pw = store::initialAdminPassword();
    // Raw bodies allow malformed JSON and wrong types. The rows share one server and the
    // successful login must stay last, because the count check after the loop relies on its reset.
    // An unknown name, a name in the wrong case and a wrong password all get the same 401 message.
    const struct {
        std::string body;
        int status;
        std::string message;
    } cases[] = {
        {"", 400, "请输入账号与密码"},
        {"not json", 400, "请输入账号与密码"},
        {"[]", 400, "请输入账号与密码"},
        {R"({"username": 5, "password": "x"})", 400, "请输入账号与密码"},
        {R"({"username": "admin"})", 400, "请输入账号与密码"},
        {R"({"username": " \u3000 ", "password": "x"})", 400, "请输入账号与密码"},
        {R"({"username": "admin", "password": ""})", 400, "请输入账号与密码"},
        {R"({"username": "nobody", "password": "x"})", 401, "账号或密码错误"},
        {json{{"username", "Admin"}, {"password", pw}}.dump(), 401, "账号或密码错误"},
        // The password is not trimmed.
        {json{{"username", "admin"}, {"password", " " + pw}}.dump(), 401, "账号或密码错误"},
        {json{{"username", "  admin\t"}, {"password", pw}}.dump(), 200, "ok"},
    };
    for (const auto& tc : cases) {
        Reply r = s.postRaw("/api/auth/login", tc.body);
        EXPECT_EQ(r.status, tc.status) << tc.body;
        EXPECT_EQ(r.message(), tc.message) << tc.body;
    }
    // Only the one wrong password of the existing admin counted; no failure was logged.
    EXPECT_EQ(lockState(s, "admin").failedCount, 0);  // reset by the final success
    EXPECT_EQ(s.db().queryInt("SELECT COUNT(*) FROM sys_log"), 1);
}

TEST_F(Auth, FourFailuresThenSuccessResetsTheCount) {
    s.addUser("teacher1", "secret1", "teacher", 1);
    for (int i = 1; i <= 4; ++i) {
        Reply r = tryLogin(s, "teacher1", "wrong");
        EXPECT_EQ(r.status, 401);
        EXPECT_EQ(r.message(), "账号或密码错误");
        EXPECT_EQ(lockState(s, "teacher1").failedCount, i);
    }
    EXPECT_EQ(tryLogin(s, "teacher1", "secret1").status, 200);
    EXPECT_EQ(lockState(s, "teacher1").failedCount, 0);
    EXPECT_EQ(s.db().queryInt("SELECT COUNT(*) FROM sys_log"), 1);
}

TEST_F(Auth, FifthFailureLocksForFifteenMinutes) {
    s.addUser("teacher1", "secret1", "teacher", 1);
    for (int i = 0; i < 4; ++i) tryLogin(s, "teacher1", "wrong");
    // Taken before the request, so that the lock's end can be bracketed without knowing which
    // second the server used. With the request between 10:00:00 and 10:00:01, both 10:15:00 and
    // 10:15:01 pass.
    const std::string before = util::nowText();
    Reply fifth = tryLogin(s, "teacher1", "wrong");
    EXPECT_EQ(fifth.status, 401);
    EXPECT_EQ(fifth.code(), 40100);
    EXPECT_EQ(fifth.message(), kFifthFailure);
    const LockState locked = lockState(s, "teacher1");
    // Locking zeroes the count, so once the lock has run out the account has five tries again.
    EXPECT_EQ(locked.failedCount, 0);
    // Text comparison works here because the fixed-width, zero-padded format sorts in time order.
    EXPECT_GE(locked.lockedUntil, util::formatDateTime(*util::parseDateTime(before) + 15min));
    EXPECT_LE(locked.lockedUntil, util::formatDateTime(util::now() + 15min));

    // Within the lock, even the right password is refused and nothing changes.
    util::advanceClockForTests(14min + 58s);
    for (const char* pw : {"secret1", "wrong"}) {
        Reply r = tryLogin(s, "teacher1", pw);
        EXPECT_EQ(r.status, 403) << pw;
        EXPECT_EQ(r.code(), 40300) << pw;
        EXPECT_EQ(r.message(), kLockMessage) << pw;
    }
    EXPECT_EQ(lockState(s, "teacher1").lockedUntil, locked.lockedUntil);
    EXPECT_EQ(lockState(s, "teacher1").failedCount, 0);

    // After it, a wrong password counts from 1 again; the right one logs in.
    util::advanceClockForTests(3s);
    EXPECT_EQ(tryLogin(s, "teacher1", "wrong").message(), "账号或密码错误");
    EXPECT_EQ(lockState(s, "teacher1").failedCount, 1);
    EXPECT_EQ(tryLogin(s, "teacher1", "secret1").status, 200);
    EXPECT_EQ(lockState(s, "teacher1").failedCount, 0);
    EXPECT_EQ(lockState(s, "teacher1").lockedUntil, "");
    EXPECT_EQ(s.db().queryInt("SELECT COUNT(*) FROM sys_log"), 1);
}

TEST_F(Auth, StoredLockThatIsNotATimeIsNoLock) {
    const std::int64_t id = s.addUser("teacher1", "secret1", "teacher", 1);
    // In turn: no date at all, a day the calendar lacks, a time without seconds, and a T where the
    // format has a space.
    for (const char* stored : {"soon", "2099-02-30 10:00:00", "2099-01-01 10:00", "2099-01-01T10:00:00"}) {
        // Set anew in each round because the successful login below clears the row. Starting at 2
        // makes counting visible: a lock taken as valid would leave 2, an ignored one gives 3.
        s.db().exec("UPDATE sys_user SET locked_until = ?, failed_count = 2 WHERE id = ?", {stored, id});
        EXPECT_EQ(tryLogin(s, "teacher1", "wrong").message(), "账号或密码错误") << stored;
        EXPECT_EQ(lockState(s, "teacher1").failedCount, 3) << stored;
        EXPECT_EQ(tryLogin(s, "teacher1", "secret1").status, 200) << stored;
        EXPECT_EQ(lockState(s, "teacher1").lockedUntil, "") << stored;
    }
}

// However far away the stored end, it is later than now.
TEST_F(Auth, LockEndingFarInTheFutureStillLocks) {
    const std::int64_t id = s.addUser("teacher1", "secret1", "teacher", 1);
    // Signed 64-bit nanoseconds since 1970 run out on 2262-04-11 UTC, so the first value sits at
    // that edge and the others far beyond it. A conversion that wrapped into the past would let
    // the login through.
    for (const char* stored : {"2262-04-12 00:00:00", "2999-12-31 23:59:59", "9999-12-31 23:59:59"}) {
        s.db().exec("UPDATE sys_user SET locked_until = ?, failed_count = 0 WHERE id = ?", {stored, id});
        Reply r = tryLogin(s, "teacher1", "secret1");
        EXPECT_EQ(r.status, 403) << stored;
        EXPECT_EQ(r.message(), kLockMessage) << stored;
        EXPECT_EQ(lockState(s, "teacher1").lockedUntil, stored);
    }
}

TEST_F(Auth, DisabledAccountIsRefusedWithoutCounting) {
    const std::int64_t id = s.addUser("teacher1", "secret1", "teacher", 1);
    // Starts at 3 so that counting would show: the two wrong passwords below would bring it to 5
    // and set a lock.
    s.db().exec("UPDATE sys_user SET status = 0, failed_count = 3 WHERE id = ?", {id});
    for (const char* pw : {"secret1", "wrong", "wrong"}) {
        Reply r = tryLogin(s, "teacher1", pw);
        EXPECT_EQ(r.status, 403) << pw;
        EXPECT_EQ(r.message(), "账号已停用，请联系园长") << pw;
    }
    EXPECT_EQ(lockState(s, "teacher1").failedCount, 3);
    EXPECT_EQ(lockState(s, "teacher1").lockedUntil, "");
}

// The lock is checked before the account's state: a locked account that is
// also disabled hears of the lock, right password or not.
TEST_F(Auth, LockedAndDisabledAccountHearsOfTheLock) {
    const std::int64_t id = s.addUser("teacher1", "secret1", "teacher", 1);
    // Both states answer 403, so only the message shows which check came first.
    s.db().exec("UPDATE sys_user SET status = 0, locked_until = '2999-12-31 23:59:59' WHERE id = ?", {id});
    for (const char* pw : {"secret1", "wrong"}) {
        Reply r = tryLogin(s, "teacher1", pw);
        EXPECT_EQ(r.status, 403) << pw;
        EXPECT_EQ(r.message(), kLockMessage) << pw;
    }
}

TEST_F(Auth, DeletedAccountCannotLogIn) {
    const std::int64_t id = s.addUser("teacher1", "secret1", "teacher", 1);
    s.db().exec("UPDATE sys_user SET is_deleted = 1 WHERE id = ?", {id});
    // Answered with 401 like an unknown name, not with the 403 of a disabled account.
    EXPECT_EQ(tryLogin(s, "teacher1", "secret1").status, 401);
}

// Wrong passwords sent all at once: each is counted, exactly one sets the
// lock, and none of those that raced past the lock check undoes it.
TEST_F(Auth, ParallelBurstOfWrongPasswordsLocksExactlyOnce) {
    const std::int64_t id = s.addUser("teacher1", "secret1", "teacher", 1);
    // Full cost, so the comparisons overlap as they would in real use.
    s.db().exec("UPDATE sys_user SET password_hash = ? WHERE id = ?", {util::bcryptHash("secret1"), id});
    // The 16 attempts split into 4 counted failures, 1 that locks and 11 told of the lock. The
    // split does not depend on the order in which they arrive.
    constexpr int kBurst = 16;
    // Sized up front: each thread writes only its own element, so no mutex is needed and nothing
    // reallocates meanwhile.
    std::vector<std::string> messages(kBurst);
    std::vector<std::thread> threads;
    for (int i = 0; i < kBurst; ++i) {
        // i is captured by value since the loop goes on changing it; the rest is captured by
        // reference and outlives the threads, which are joined below.
        threads.emplace_back([&, i] {
            httplib::Client cli("127.0.0.1", s.port());
            auto r = cli.Post("/api/auth/login", json{{"username", "teacher1"}, {"password", "wrong"}}.dump(),
                              "application/json");
            // A request without a reply leaves "" behind, which belongs to none of the three
            // expected groups, so their counts fall short.
            if (r) messages[i] = json::parse(r->body)["message"].get<std::string>();
        });
    }
    for (auto& t : threads) t.join();

    std::map<std::string, int> seen;
    for (const auto& m : messages) ++seen[m];
    EXPECT_EQ(seen[kFifthFailure], 1);
    EXPECT_EQ(seen["账号或密码错误"], 4);
    // Covers attempts stopped by the lock check as well as those that passed it and found the lock
    // only when recording their failure.
    EXPECT_EQ(seen[kLockMessage], kBurst - 5);
    const LockState after = lockState(s, "teacher1");
    EXPECT_EQ(after.failedCount, 0);
    EXPECT_GT(after.lockedUntil, util::nowText());
    EXPECT_EQ(tryLogin(s, "teacher1", "secret1").status, 403);
}

// The two writes after the password comparison, when a concurrent failure
// set the lock after this attempt's lock check.
TEST_F(Auth, WritesAfterTheComparisonLeaveALockSetMeanwhileAlone) {
    const std::int64_t id = s.addUser("teacher1", "secret1", "teacher", 1);
    const std::string seen = "";  // what the lock check read: unlocked
    const std::string lock = util::formatDateTime(util::now() + 10min);
    s.db().exec("UPDATE sys_user SET failed_count = 0, locked_until = ? WHERE id = ?", {lock, id});

    // Direct calls fix an interleaving that threads hit only by chance. The stored lock is still
    // running and differs from `seen`, so neither function writes: the failure is not counted, and
    // a right password does not lift the lock.
    EXPECT_EQ(api::recordLoginFailure(s.db(), id, seen), api::LoginFailure::AlreadyLocked);
    EXPECT_FALSE(api::clearLoginFailures(s.db(), id, seen));
    EXPECT_EQ(lockState(s, "teacher1").lockedUntil, lock);
    EXPECT_EQ(lockState(s, "teacher1").failedCount, 0);

    // A lock that has run out, or the one the check saw, does not stop them.
    s.db().exec("UPDATE sys_user SET failed_count = 4, locked_until = ? WHERE id = ?",
                {util::formatDateTime(util::now() - 1s), id});
    // `seen` is still "", but the stored end is one second past and no longer stands in the way. 4
    // + 1 reaches 5, so this failure sets a new lock.
    EXPECT_EQ(api::recordLoginFailure(s.db(), id, seen), api::LoginFailure::Locked);
    // The end passed in is the one now stored, so nothing changed since the check and even a
    // running lock is cleared.
    EXPECT_TRUE(api::clearLoginFailures(s.db(), id, lockState(s, "teacher1").lockedUntil));
    EXPECT_EQ(lockState(s, "teacher1").lockedUntil, "");
}

TEST_F(Auth, DatabaseFailureAtLoginIsAServerErrorNotAWrongPassword) {
    // Makes the login's queries fail under a running server. The right password is sent, so a 401
    // would mean the failure had been mistaken for a mismatch.
    s.db().close();
    Reply r = tryLogin(s, "admin", store::initialAdminPassword());
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.message(), "系统处理失败，请稍后重试");
}

TEST_F(Auth, ChangePasswordRules) {
    s.addUser("teacher1", "secret1", "teacher", 1);
    const std::string token = s.login("teacher1", "secret1");
    const std::string tooLong = "新密码长度需为 6—64 位";
    // Each 园 takes 3 bytes in UTF-8, so n characters give 3n bytes. The limit of 64 counts bytes:
    // 22 characters are 66 and refused, 21 are 63 and pass.
    auto chinese = [](int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += "园";
        return out;
    };
    // The length rows carry the right old password and the last two rows a new one of valid
    // length, so each fails for one reason only. The last row also shows that the old password is
    // not trimmed.
    const struct {
        std::string body;
        std::string message;
    } refused[] = {
        {"", "参数格式不正确"},
        {"{", "参数格式不正确"},
        {R"({"old_password": 1, "new_password": "abcdef"})", "参数格式不正确"},
        {R"({"new_password": "abcdef"})", "请填写原密码与新密码"},
        {R"({"old_password": "secret1", "new_password": ""})", "请填写原密码与新密码"},
        {R"({"old_password": "secret1", "new_password": "abcde"})", tooLong},
        {json{{"old_password", "secret1"}, {"new_password", chinese(22)}}.dump(), tooLong},  // 66 bytes
        {json{{"old_password", "secret1"}, {"new_password", std::string(65, 'a')}}.dump(), tooLong},
        {R"({"old_password": "secret2", "new_password": "abcdef"})", "原密码不正确"},
        {R"({"old_password": " secret1", "new_password": "abcdef"})", "原密码不正确"},
    };
    for (const auto& tc : refused) {
        Reply r = s.postRaw("/api/auth/change-password", tc.body, token);
        EXPECT_EQ(r.status, 400) << tc.body;
        EXPECT_EQ(r.code(), 40000) << tc.body;
        EXPECT_EQ(r.message(), tc.message) << tc.body;
    }
    // Wrong old passwords are not login failures.
    EXPECT_EQ(lockState(s, "teacher1").failedCount, 0);
    EXPECT_EQ(lockState(s, "teacher1").lockedUntil, "");
    EXPECT_EQ(tryLogin(s, "teacher1", "secret1").status, 200);

    // Accepted lengths, each in turn; spaces are kept.
    std::string current = "secret1";
    // The list copies `current` when it is built, so its last entry stays "secret1" although the
    // loop reassigns the variable. The final round thus changes the password back.
    for (const std::string& next : {chinese(6), chinese(21), std::string(64, 'a'), std::string(" pass "), current}) {
        Reply r = s.post("/api/auth/change-password", json{{"old_password", current}, {"new_password", next}}, token);
        EXPECT_EQ(r.status, 200) << next;
        EXPECT_TRUE(r.data().is_null());
        current = next;
    }
    EXPECT_EQ(s.get("/api/auth/profile", token).status, 200);  // the session survives
}

TEST_F(Auth, ChangedPasswordReplacesTheOldOneAndIsLogged) {
    const std::int64_t id = s.addUser("teacher1", "secret1", "teacher", 1);
    const std::string token = s.login("teacher1", "secret1"), other = s.login("teacher1", "secret1");
    ASSERT_EQ(
        s.post("/api/auth/change-password", json{{"old_password", "secret1"}, {"new_password", "幼儿园123"}}, token)
            .status,
        200);
    EXPECT_EQ(tryLogin(s, "teacher1", "secret1").status, 401);
    EXPECT_EQ(tryLogin(s, "teacher1", "幼儿园123").status, 200);
    EXPECT_EQ(s.get("/api/auth/profile", other).status, 200);

    auto log = s.db().queryOne(
        "SELECT user_id, username, target, detail FROM sys_log WHERE module = '用户管理' AND action = '修改'");
    ASSERT_TRUE(log);
    EXPECT_EQ(log->integer(0), id);
    EXPECT_EQ(log->text(1), "teacher1");
    EXPECT_EQ(log->text(2), "teacher1");
    EXPECT_EQ(log->text(3), "修改登录密码");
    // Stored at full cost.
    EXPECT_EQ(s.db().queryOne("SELECT password_hash FROM sys_user WHERE id = ?", {id})->text(0).substr(0, 7),
              "$2b$10$");
}

// bcrypt reads a C string: a password with a NUL inside is never stored
// cut short, and "\0" cannot log in to it. It is the client's fault: a 400.
TEST_F(Auth, PasswordWithANulIsNeverCutShort) {
    const std::int64_t id = s.addUser("teacher1", "secret1", "teacher", 1);
    const std::string token = s.login("teacher1", "secret1");
    const std::string admin = s.sessionFor("admin");
    // The doubled backslash puts the six-character JSON escape into the body, so the NUL byte
    // appears only when the server parses it.
    const std::string nul = "\\u0000";
    // Six escapes decode to six bytes, enough for the length rule, so that refusal is due to the
    // NULs alone. In the other rows the "secret2" before the NUL would pass as a password by
    // itself, so cutting it short would otherwise go unnoticed.
    const struct {
        std::string path, body, token;
    } cases[] = {
        {"/api/auth/change-password",
         R"({"old_password": "secret1", "new_password": ")" + nul + nul + nul + nul + nul + nul + R"("})", token},
        {"/api/auth/change-password", R"({"old_password": "secret1", "new_password": "secret2)" + nul + R"(x"})",
         token},
        {"/api/users/" + std::to_string(id) + "/reset-password", R"({"new_password": "secret2)" + nul + R"(x"})",
         admin},
        {"/api/users",
         R"({"username": "teacher2", "real_name": "王老师", "role": "principal", "password": "secret2)" + nul +
             R"(x"})",
         admin},
    };
    const std::string hash = s.db().queryOne("SELECT password_hash FROM sys_user WHERE id = ?", {id})->text(0);
    const std::int64_t logs = s.db().queryInt("SELECT COUNT(*) FROM sys_log");
    for (const auto& tc : cases) {
        Reply r = s.postRaw(tc.path, tc.body, tc.token);
        EXPECT_EQ(r.status, 400) << tc.path << " " << tc.body;
        EXPECT_EQ(r.code(), 40000) << tc.path;
        EXPECT_EQ(r.message(), "参数格式不正确") << tc.path;
    }
    EXPECT_EQ(s.db().queryOne("SELECT password_hash FROM sys_user WHERE id = ?", {id})->text(0), hash);
    EXPECT_EQ(s.db().queryInt("SELECT COUNT(*) FROM sys_user WHERE username = 'teacher2'"), 0);
    EXPECT_EQ(s.db().queryInt("SELECT COUNT(*) FROM sys_log"), logs);
    // At login a NUL is just a wrong password: 401, not 400. Read as a C string, this one would be
    // empty.
    EXPECT_EQ(s.postRaw("/api/auth/login", R"({"username": "teacher1", "password": "\u0000"})").status, 401);
    EXPECT_EQ(tryLogin(s, "teacher1", "secret1").status, 200);
}

TEST_F(Auth, PasswordsAndTokensAppearInNoLogOrReply) {
    // The passwords are distinctive strings that occur in no expected message or log text, so a
    // hit in the search below means a leak.
    s.addUser("teacher1", "oldSecret9", "teacher", 1);
    tryLogin(s, "teacher1", "wrongGuess7");
    Reply login = tryLogin(s, "teacher1", "oldSecret9");
    const std::string token = login.data()["token"];
    Reply change = s.post("/api/auth/change-password",
                          json{{"old_password", "oldSecret9"}, {"new_password", "newSecret8"}}, token);
    Reply wrongOld = s.post("/api/auth/change-password",
                            json{{"old_password", "wrongGuess7"}, {"new_password", "newSecret8"}}, token);
    s.post("/api/auth/logout", json::object(), token);

    const std::vector<std::string> secrets = {"oldSecret9", "newSecret8", "wrongGuess7", token};
    std::string everything;
    for (const auto& row : s.db().query("SELECT * FROM sys_log"))
        for (const auto& col : row.cols) everything += col.asText() + "\n";
    // Of the login reply only the message is searched, since its data has to carry the token.
    everything += change.text + wrongOld.text + login.message();
    for (const auto& secret : secrets) EXPECT_EQ(everything.find(secret), std::string::npos) << secret;
    EXPECT_EQ(s.db().queryInt("SELECT COUNT(*) FROM sys_log"), 3);  // login, change, logout
}

}  // namespace
}  // namespace sd::test
