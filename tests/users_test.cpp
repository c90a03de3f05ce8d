// Staff accounts: creation rules, a new teacher taking over its class, the
// list, and the password reset that also lifts a login lock.
#include "support/school.h"
#include "util/crypto.h"
#include "util/text.h"

namespace sd::test {
namespace {

// The defaults suit a principal as they are. A teacher also needs a real class, since class_id 0
// is refused for that role.
json userBody(const std::string& username, const std::string& role = "teacher", std::int64_t classID = 0,
              const std::string& password = "secret123", const std::string& realName = "王老师") {
    return json{
        {"username", username}, {"password", password}, {"real_name", realName}, {"role", role}, {"class_id", classID}};
}

// Deleted accounts are counted too, so a comparison before and after a request shows any added
// row.
std::int64_t accountCount(TestServer& s) { return s.db().queryInt("SELECT COUNT(*) FROM sys_user"); }

// Each case breaks one rule, except the last two, which break several to pin the order: the login
// name is checked before the rest, and the class before whether the name is taken.
TEST(Users, RefusalsInOrder) {
    TestServer s;
    const std::string admin = s.sessionFor("admin");
    const std::int64_t a = addClass(s, "太阳班");
    const std::int64_t gone = addClass(s, "旧班");
    // The class is only marked as deleted, so its id still has a row. Binding to it must fail just
    // like binding to id 99999, which has none.
    s.db().exec("UPDATE class SET is_deleted = 1 WHERE id = ?", {gone});
    addTeacher(s, "taken", a);
    // Names are limited in characters and passwords in bytes: 21 characters is one too many for a
    // name, while 22 characters of three bytes make a 66-byte password, over the limit of 64.
    const std::vector<Refusal> cases = {
        {userBody("ab", "teacher", a), "账号需为 3—20 位字母、数字或下划线"},
        {userBody(std::string(21, 'a'), "teacher", a), "账号需为 3—20 位字母、数字或下划线"},
        {userBody("li-ming", "teacher", a), "账号需为 3—20 位字母、数字或下划线"},
        {userBody("li明明", "teacher", a), "账号需为 3—20 位字母、数字或下划线"},
        {userBody("li ming", "teacher", a), "账号需为 3—20 位字母、数字或下划线"},
        {userBody("liming", "teacher", a, "secret123", "王"), "姓名需为 2—20 个字符"},
        {userBody("liming", "teacher", a, "secret123", repeat("王", 21)), "姓名需为 2—20 个字符"},
        {userBody("liming", "teacher", a, "12345"), "初始密码长度需为 6—64 位"},
        {userBody("liming", "teacher", a, repeat("密", 22)), "初始密码长度需为 6—64 位"},  // 66 bytes
        {userBody("liming", "admin", a), "请选择正确的角色"},
        {userBody("liming", "Teacher", a), "请选择正确的角色"},
        {userBody("liming", "teacher", 0), "老师账号必须绑定有效班级"},
        {userBody("liming", "teacher", gone), "老师账号必须绑定有效班级"},
        {userBody("liming", "teacher", 99999), "老师账号必须绑定有效班级"},
        {userBody("taken", "teacher", a), "登录账号已存在"},
        {userBody(" admin ", "principal"), "登录账号已存在"},
        // Two rules broken: the earlier one answers.
        {userBody("ab", "nobody", 0, "1"), "账号需为 3—20 位字母、数字或下划线"},
        {userBody("taken", "teacher", 0), "老师账号必须绑定有效班级"},
    };
    const std::int64_t accounts = accountCount(s);
    // The raw strings are bodies of the wrong shape: empty, an array in place of an object, text
    // for a number, and a boolean for text.
    expectRefusals(s, "/api/users", admin, cases, {"", "[1]", R"({"class_id": "1"})", R"({"username": true})"});
    // A refusal must leave nothing behind, neither an account nor a log entry.
    EXPECT_EQ(accountCount(s), accounts);
    EXPECT_EQ(logCount(s), 0);
}

TEST(Users, CreateStoresTheAccount) {
    TestServer s;
    const std::string admin = s.sessionFor("admin");
    const std::int64_t off = addClass(s, "停用班", 0);
    const std::int64_t a = addClass(s, "太阳班");
    const std::int64_t removed = s.addUser("reused", "secret123", "teacher");
    // Marks the account as deleted but keeps its row, so the name "reused" is still in the table
    // when it is asked for again below.
    s.db().exec("UPDATE sys_user SET is_deleted = 1 WHERE id = ?", {removed});

    // classID is the expected stored value, not the one sent: the principal "boss2" sends class a
    // and must end up with none. The last case sits on the upper limits, a 20-character login name
    // and a 64-byte password. A null detail skips the log check.
    const struct {
        json body;
        std::int64_t classID;  // as stored
        const char* detail;
    } cases[] = {
        {userBody("  li_ming01 ", "teacher", off, "  six 密码  ", " 李明 "), off, "新增老师账号 li_ming01"},
        {userBody("boss2", "principal", a), 0, "新增园长账号 boss2"},
        {userBody("Admin", "principal", 0, repeat("密", 6)), 0, "新增园长账号 Admin"},  // case differs
        {userBody("reused", "principal"), 0, "新增园长账号 reused"},  // a deleted account frees its name
        {userBody(std::string(20, 'z'), "principal", 0, std::string(64, 'p')), 0, nullptr},
    };
    for (const auto& tc : cases) {
        Reply r = s.post("/api/users", tc.body, admin);
        ASSERT_EQ(r.status, 200) << tc.body << r.text;
        const std::int64_t id = r.data()["id"].get<std::int64_t>();
        auto row = s.db().queryOne(
            "SELECT username, real_name, role, class_id, status, password_hash FROM sys_user WHERE id = ?", {id});
        // The expected names are the trimmed ones, so "  li_ming01 " must be stored as
        // "li_ming01".
        const std::string username = util::trim(tc.body["username"].get<std::string>());
        EXPECT_EQ(row->text(0), username);
        EXPECT_EQ(row->text(1), util::trim(tc.body["real_name"].get<std::string>()));
        EXPECT_EQ(row->text(2), tc.body["role"]);
        // No class is stored as NULL, not 0. The integer read on the next line gives 0 for NULL,
        // so it could not tell the two apart alone.
        EXPECT_EQ(row->isNull(3), tc.classID == 0);
        EXPECT_EQ(row->integer(3), tc.classID);
        EXPECT_EQ(row->integer(4), 1);
        // The password is kept as sent, spaces and all.
        EXPECT_TRUE(util::bcryptVerify(tc.body["password"], row->text(5))) << username;
        if (tc.detail) {
            // The log entry is compared whole: module, action, target and detail, with the login
            // name already trimmed.
            EXPECT_EQ(lastLog(s), (std::vector<std::string>{"用户管理", "新增", username, tc.detail}));
        }
    }
    expectBindingsConsistent(s);
}

TEST(Users, NewTeacherTakesOverItsClass) {
    TestServer s;
    const std::string admin = s.sessionFor("admin");
    const std::int64_t a = addClass(s, "太阳班");
    const std::int64_t former = addTeacher(s, "t_old", a);
    // The class already has a teacher. The request is not refused for that; the newcomer replaces
    // the former one.
    Reply r = s.post("/api/users", userBody("t_new", "teacher", a), admin);
    ASSERT_EQ(r.status, 200) << r.text;
    const std::int64_t fresh = r.data()["id"].get<std::int64_t>();
    // The link is kept on both sides, in the class's teacher and in each account's class, so all
    // three ends are checked: the class names the new teacher, the new account has the class, and
    // the former one has none.
    EXPECT_EQ(classTeacher(s, a), fresh);
    EXPECT_EQ(accountClass(s, fresh), a);
    EXPECT_EQ(accountClass(s, former), 0);
    expectBindingsConsistent(s);
}

// A failing binding takes the new account back with it.
TEST(Users, FailedBindingLeavesNoAccount) {
    TestServer s;
    const std::string admin = s.sessionFor("admin");
    const std::int64_t a = addClass(s, "太阳班");
    const std::int64_t former = addTeacher(s, "t_old", a);
    // The trigger lets teacher_id be set to NULL but aborts when a teacher is written, so the
    // request fails in the middle of the binding. It is created after addTeacher, which has to
    // bind the former teacher first.
    s.db().exec(
        "CREATE TRIGGER refuse_teacher BEFORE UPDATE OF teacher_id ON class WHEN NEW.teacher_id IS NOT NULL "
        "BEGIN SELECT RAISE(ABORT, 'binding refused'); END");
    const std::int64_t accounts = accountCount(s);
    Reply r = s.post("/api/users", userBody("t_new", "teacher", a), admin);
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.code(), 50000);
    // The client gets a general message; the trigger's own text, "binding refused", must not reach
    // it.
    EXPECT_EQ(r.message(), "系统处理失败，请稍后重试");
    EXPECT_EQ(accountCount(s), accounts);
    // The former teacher must still hold the class on both sides, so any unbinding done before the
    // failure is rolled back as well.
    EXPECT_EQ(classTeacher(s, a), former);
    EXPECT_EQ(accountClass(s, former), a);
    EXPECT_EQ(logCount(s), 0);
    expectBindingsConsistent(s);
}

TEST(Users, ListWithClassNames) {
    TestServer s;
    const std::string admin = s.sessionFor("admin");
    const std::int64_t a = addClass(s, "太阳班");
    const std::int64_t gone = addClass(s, "旧班");
    const std::int64_t t1 = addTeacher(s, "LiHua", a, "李华");
    // Bound while the class still exists and marked as deleted only afterwards, which leaves the
    // account pointing at a deleted class.
    const std::int64_t t2 = s.addUser("zhang", "secret123", "teacher", gone, "Lily张");
    s.db().exec("UPDATE class SET is_deleted = 1 WHERE id = ?", {gone});
    const std::int64_t hidden = s.addUser("li_gone", "secret123", "teacher");
    s.db().exec("UPDATE sys_user SET is_deleted = 1, status = 0 WHERE id = ?", {hidden});
    const std::int64_t disabled = s.addUser("wang", "secret123", "teacher", 0, "王芳");
    s.db().exec("UPDATE sys_user SET status = 0 WHERE id = ?", {disabled});

    Reply all = s.get("/api/users", admin);
    ASSERT_EQ(all.status, 200);
    // The four are admin, LiHua, zhang and wang. A disabled account is still listed; a deleted one
    // is not. The checks below rely on the order in which they were created.
    EXPECT_EQ(all.data()["total"], 4);
    const json& list = all.data()["list"];
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0]["username"], "admin");
    EXPECT_EQ(list[0]["role_name"], "园长");
    // Having no class comes out as 0 and an empty name, not as null.
    EXPECT_EQ(list[0]["class_id"], 0);
    EXPECT_EQ(list[0]["class_name"], "");
    // Compares the whole object, so an extra field, a password hash for example, would fail the
    // test.
    EXPECT_EQ(list[1], (json{{"id", t1},
                             {"username", "LiHua"},
                             {"real_name", "李华"},
                             {"role", "teacher"},
                             {"role_name", "老师"},
                             {"class_id", a},
                             {"class_name", "太阳班"},
                             {"created_at", "2026-01-01 00:00:00"}}));
    EXPECT_EQ(list[2]["class_name"], "旧班");  // a deleted class still names itself
    EXPECT_EQ(list[3]["id"], disabled);

    // li: the login name or the person's name, in any case of ASCII letters.
    Reply li = s.get("/api/users?keyword=%20li%20", admin);
    // The keyword arrives as " li " and is trimmed. It finds LiHua by login name and zhang by the
    // name Lily张; li_gone would match too but is deleted.
    ASSERT_EQ(li.data()["total"], 2);
    EXPECT_EQ(li.data()["list"][0]["id"], t1);
    EXPECT_EQ(li.data()["list"][1]["id"], t2);

    Reply page = s.get("/api/users?page=2&page_size=3", admin);
    // Page 2 of size 3 skips three of the four rows and leaves one, while total still counts them
    // all.
    EXPECT_EQ(page.data()["total"], 4);
    ASSERT_EQ(page.data()["list"].size(), 1u);
    EXPECT_EQ(page.data()["list"][0]["id"], disabled);

    // Added only now, because a fifth account would upset the totals above.
    addTeacher(s, "t_sun", a);
    // The body sent here has a teacher without a class, which the creation rules would refuse.
    // Getting 403 shows that the role is checked before the body.
    for (Reply r :
         {s.get("/api/users", s.sessionFor("t_sun")), s.post("/api/users", userBody("x_y_z"), s.sessionFor("t_sun"))}) {
        EXPECT_EQ(r.status, 403);
        EXPECT_EQ(r.message(), "当前账号无权限执行该操作");
    }
}

TEST(Users, ResetPasswordLiftsTheLock) {
    TestServer s;
    const std::string admin = s.sessionFor("admin");
    const std::int64_t id = s.addUser("locked", "oldpass1", "teacher");
    // The lock is written straight into the row, with an end far enough away that it can't run out
    // by itself during the test.
    s.db().exec("UPDATE sys_user SET failed_count = 3, locked_until = '2099-01-01 00:00:00' WHERE id = ?", {id});
    const std::string path = "/api/users/" + std::to_string(id) + "/reset-password";

    // The number 123456 has enough digits but the wrong type, so it is a format error and not a
    // length error. An id that isn't a number answers like an unknown one, with 404.
    const struct {
        std::string path, body;
        int status;
        const char* message;
    } refused[] = {
        {path, "", 400, "参数格式不正确"},
        {path, R"({"new_password": 123456})", 400, "参数格式不正确"},
        {path, R"({"new_password": "12345"})", 400, "新密码长度需为 6—64 位"},
        {path, json{{"new_password", repeat("密", 22)}}.dump(), 400, "新密码长度需为 6—64 位"},
        {"/api/users/abc/reset-password", "{", 400, "参数格式不正确"},  // the body is read first
        {"/api/users/abc/reset-password", R"({"new_password": "newpass1"})", 404, "账号不存在"},
        {"/api/users/99999/reset-password", R"({"new_password": "newpass1"})", 404, "账号不存在"},
    };
    for (const auto& tc : refused) {
        // Sent raw because some of these bodies are not valid JSON.
        Reply r = s.postRaw(tc.path, tc.body, admin);
        EXPECT_EQ(r.status, tc.status) << tc.path << " " << tc.body;
        EXPECT_EQ(r.message(), tc.message) << tc.body;
    }
    // None of the refused attempts may be logged.
    EXPECT_EQ(logCount(s), 0);

    // The spaces belong to the password: the hash must match " newpass1 " with them, whereas login
    // names are trimmed.
    Reply r = s.post(path, json{{"new_password", " newpass1 "}}, admin);
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_TRUE(r.data().is_null());
    auto row = s.db().queryOne("SELECT password_hash, failed_count, locked_until FROM sys_user WHERE id = ?", {id});
    EXPECT_TRUE(util::bcryptVerify(" newpass1 ", row->text(0)));
    EXPECT_FALSE(util::bcryptVerify("oldpass1", row->text(0)));
    // The count and the lock time are cleared together with the password change, so the account
    // can log in at once.
    EXPECT_EQ(row->integer(1), 0);
    EXPECT_EQ(row->text(2), "");
    EXPECT_EQ(lastLog(s), (std::vector<std::string>{"用户管理", "重置密码", "locked", "重置账号 locked 的登录密码"}));

    // Deleted accounts can't be reset; the principal's own can.
    s.db().exec("UPDATE sys_user SET is_deleted = 1 WHERE id = ?", {id});
    // A deleted account keeps its row, yet it answers 404 like an id that never existed.
    EXPECT_EQ(s.post(path, json{{"new_password", "newpass2"}}, admin).status, 404);
    EXPECT_EQ(s.post("/api/users/1/reset-password", json{{"new_password", "newpass2"}}, admin).status, 200);
}

}  // namespace
}  // namespace sd::test
