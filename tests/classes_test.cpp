// Classes: validation, the list and options, the delete rules, and the
// teacher binding, which must leave both sides naming each other whatever
// happens.
#include "support/school.h"

namespace sd::test {
namespace {

// The defaults make a valid class without a teacher. The type is fixed at 中班 while addClass stores
// 小班 by default, so an update made with this body visibly changes the type.
json classBody(const std::string& name, std::int64_t teacherID = 0, int capacity = 30, int status = 1) {
    return json{
        {"name", name}, {"type", "中班"}, {"teacher_id", teacherID}, {"capacity", capacity}, {"status", status}};
}

// Counts deleted classes too, because it does not look at is_deleted.
std::int64_t classCount(TestServer& s) { return s.db().queryInt("SELECT COUNT(*) FROM class"); }

TEST(Classes, RefusalsInOrder) {
    TestServer s;
    const std::string admin = s.sessionFor("admin");
    addClass(s, "太阳班");
    // Together with the unknown id 99999, these two accounts cover the ways a teacher_id can fail:
    // no such account, an account with another role, and a teacher flagged as deleted. The caller
    // gets one message for the three.
    const std::int64_t principal2 = s.addUser("boss2", "secret123", "principal");
    const std::int64_t gone = s.addUser("gone", "secret123", "teacher");
    s.db().exec("UPDATE sys_user SET is_deleted = 1 WHERE id = ?", {gone});

    auto with = [](json body, const char* key, json value) {
        body[key] = std::move(value);
        return body;
    };
    const json base = classBody("月亮班");
    // Names are trimmed before they are measured and compared: "  月  " is five characters long but
    // counts as one, and " 太阳班 " collides with the class made above. The last row puts the
    // capacity rule ahead of the teacher lookup.
    const std::vector<Refusal> cases = {
        {with(base, "name", "月"), "班级名称需为 2—30 个字符"},
        {with(base, "name", "  月  "), "班级名称需为 2—30 个字符"},
        {with(base, "name", repeat("月", 31)), "班级名称需为 2—30 个字符"},
        {with(base, "type", "特色班"), "请选择正确的班型"},
        {with(base, "type", ""), "请选择正确的班型"},
        {with(base, "capacity", 0), "额定人数需为 1—200"},
        {with(base, "capacity", 201), "额定人数需为 1—200"},
        {with(base, "status", 2), "班级状态不正确"},
        {with(base, "status", -1), "班级状态不正确"},
        {with(base, "name", " 太阳班 "), "班级名称已存在"},
        {with(base, "teacher_id", 99999), "所选带班老师不存在"},
        {with(base, "teacher_id", principal2), "所选带班老师不存在"},
        {with(base, "teacher_id", gone), "所选带班老师不存在"},
        // Two rules broken: the earlier one answers.
        {with(with(base, "name", "月"), "capacity", 0), "班级名称需为 2—30 个字符"},
        {with(with(base, "capacity", 0), "teacher_id", 99999), "额定人数需为 1—200"},
    };
    // The raw bodies are sent as text because some are not JSON at all. "[]" is valid JSON but no
    // object, and the others carry a value of the wrong type.
    expectRefusals(s, "/api/classes", admin, cases,
                   {"", "not json", "[]", R"({"name": 5})", R"({"capacity": 1.5})", R"({"teacher_id": "1"})"});
    // The one class is 太阳班 from the setup.
    EXPECT_EQ(classCount(s), 1);
    EXPECT_EQ(logCount(s), 0);
}

TEST(Classes, AcceptedBoundaries) {
    TestServer s;
    const std::string admin = s.sessionFor("admin");
    // stored is the name expected in the database, or null when it should equal the name sent. The
    // rows sit on the edges of the rules: 30 characters, a capacity of 1 and of 200, and status 0.
    const struct {
        json body;
        const char* stored;
    } cases[] = {
        {classBody(repeat("星", 30)), nullptr}, {classBody("  小树班 "), "小树班"},
        {classBody("一号", 0, 1), nullptr},     {classBody("二号", 0, 200), nullptr},
        {classBody("三号", 0, 30, 0), nullptr},
    };
    for (const auto& tc : cases) {
        Reply r = s.post("/api/classes", tc.body, admin);
        ASSERT_EQ(r.status, 200) << tc.body << r.text;
        const std::int64_t id = r.data()["id"].get<std::int64_t>();
        const std::string name = tc.stored ? tc.stored : tc.body["name"].get<std::string>();
        EXPECT_EQ(s.db().queryOne("SELECT name FROM class WHERE id = ?", {id})->text(0), name);
    }
    // No status key: a disabled class; the type is trimmed too.
    Reply r = s.post("/api/classes", json{{"name", "无状态班"}, {"type", " 大班 "}, {"capacity", 20}}, admin);
    ASSERT_EQ(r.status, 200);
    auto row = s.db().queryOne("SELECT status, type, teacher_id FROM class WHERE id = ?",
                               {r.data()["id"].get<std::int64_t>()});
    EXPECT_EQ(row->integer(0), 0);
    EXPECT_EQ(row->text(1), "大班");
    // A teacher that was not given is stored as NULL, not as 0, although the API reports it as 0.
    EXPECT_TRUE(row->isNull(2));
    EXPECT_EQ(lastLog(s), (std::vector<std::string>{"班级管理", "新增", "无状态班", "新增班级 无状态班"}));
}

TEST(Classes, NamesOfDeletedClassesAreFree) {
    TestServer s;
    const std::string admin = s.sessionFor("admin");
    const std::int64_t a = addClass(s, "苹果班");
    const std::int64_t b = addClass(s, "香蕉班");
    // Keeping its own name is fine; taking another live class's is not.
    EXPECT_EQ(s.put("/api/classes/" + std::to_string(a), classBody("苹果班"), admin).status, 200);
    // The duplicate test must leave out the class being edited but still see the other live ones;
    // otherwise either this PUT or the one before it would get the wrong answer.
    EXPECT_EQ(s.put("/api/classes/" + std::to_string(a), classBody("香蕉班"), admin).message(), "班级名称已存在");
    ASSERT_EQ(s.del("/api/classes/" + std::to_string(b), admin).status, 200);
    // Works because 香蕉班 was deleted a line earlier. This rename in turn gives up 苹果班, which is why
    // the POST below may take that name.
    EXPECT_EQ(s.put("/api/classes/" + std::to_string(a), classBody("香蕉班"), admin).status, 200);
    EXPECT_EQ(s.post("/api/classes", classBody("苹果班"), admin).status, 200);
    EXPECT_EQ(lastLog(s), (std::vector<std::string>{"班级管理", "新增", "苹果班", "新增班级 苹果班"}));
}

TEST(Classes, UpdateWritesTheFieldsAndAnswers404First) {
    TestServer s;
    const std::string admin = s.sessionFor("admin");
    const std::int64_t a = addClass(s, "苹果班");
    const std::int64_t gone = addClass(s, "旧班");
    s.db().exec("UPDATE class SET is_deleted = 1 WHERE id = ?", {gone});

    // Each field sent differs from what addClass stored, so a column that the update forgets keeps
    // its old value and fails a check below. created_at is the one that must not move.
    Reply r = s.put("/api/classes/" + std::to_string(a), classBody(" 红苹果班 ", 0, 28, 0), admin);
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_TRUE(r.data().is_null());
    auto row = s.db().queryOne("SELECT name, type, capacity, status, created_at FROM class WHERE id = ?", {a});
    EXPECT_EQ(row->text(0), "红苹果班");
    EXPECT_EQ(row->text(1), "中班");
    EXPECT_EQ(row->integer(2), 28);
    EXPECT_EQ(row->integer(3), 0);
    EXPECT_EQ(row->text(4), "2026-01-01 00:00:00");
    EXPECT_EQ(lastLog(s), (std::vector<std::string>{"班级管理", "修改", "红苹果班", "修改班级 红苹果班"}));

    // The class test comes before the body is read.
    const std::int64_t logs = logCount(s);
    // The last id has 20 digits and exceeds the 64-bit maximum of 9223372036854775807; like text,
    // zero, a negative number and a deleted class, it must end as 404 and not as a server error.
    for (const std::string& id : {std::string("abc"), std::string("0"), std::string("-1"), std::to_string(gone),
                                  std::string("99999999999999999999")}) {
        // The valid body shows that the 404 does not depend on a bad one.
        for (const std::string& body : {std::string("{broken"), classBody("新名字").dump()}) {
            Reply u = s.putRaw("/api/classes/" + id, body, admin);
            EXPECT_EQ(u.status, 404) << id;
            EXPECT_EQ(u.code(), 40400);
            EXPECT_EQ(u.message(), "班级不存在");
        }
        EXPECT_EQ(s.del("/api/classes/" + id, admin).message(), "班级不存在") << id;
    }
    // The successful update above has already written a log entry, so the count is compared with
    // the earlier value and not with 0.
    EXPECT_EQ(logCount(s), logs);
}

TEST(Classes, ListFiltersAndCountsChildrenInTheKindergarten) {
    TestServer s;
    const std::string admin = s.sessionFor("admin");
    const std::int64_t a = addClass(s, "太阳班", 1, "大班");
    const std::int64_t b = addClass(s, "月亮班", 0, "小班");
    const std::int64_t gone = addClass(s, "星星班");
    s.db().exec("UPDATE class SET is_deleted = 1 WHERE id = ?", {gone});
    addTeacher(s, "t_sun", a, "张老师");
    // Five children are in the class, but just 甲 and 乙 count: 丙 has left, 丁 has graduated and 戊 is
    // deleted. That gives the child_count of 2 checked below.
    addChild(s, a, "甲");
    addChild(s, a, "乙");
    addChild(s, a, "丙", "离园");
    addChild(s, a, "丁", "毕业");
    const std::int64_t removed = addChild(s, a, "戊");
    s.db().exec("UPDATE child SET is_deleted = 1 WHERE id = ?", {removed});

    auto ids = [&](const std::string& query) { return listIDs(s, "/api/classes" + query, admin); };
    using V = std::vector<std::int64_t>;
    EXPECT_EQ(ids(""), (V{a, b}));
    EXPECT_EQ(ids("?status="), (V{a, b}));
    // A status other than exactly 0 or 1 is dropped as a filter instead of being refused or
    // matching nothing. "01" shows that the text is compared, not its numeric value.
    EXPECT_EQ(ids("?status=2"), (V{a, b}));
    EXPECT_EQ(ids("?status=01"), (V{a, b}));
    EXPECT_EQ(ids("?status=0"), (V{b}));
    EXPECT_EQ(ids("?status=1"), (V{a}));
    EXPECT_EQ(ids("?keyword=%E5%A4%AA%E9%98%B3"), (V{a}));  // 太阳: the name
    EXPECT_EQ(ids("?keyword=%E5%B0%8F%E7%8F%AD"), (V{b}));  // 小班: the type
    // %25 decodes to a percent sign, which neither class contains; both come back because it
    // matches everything, as in SQL LIKE.
    EXPECT_EQ(ids("?keyword=%25"), (V{a, b}));

    // With one class per page, the second page must hold b, as the lower id comes first here,
    // unlike in the children's list.
    Reply r = s.get("/api/classes?page=2&page_size=1", admin);
    EXPECT_EQ(r.data()["total"], 2);
    EXPECT_EQ(r.data()["page"], 2);
    ASSERT_EQ(r.data()["list"].size(), 1u);
    EXPECT_EQ(r.data()["list"][0]["id"], b);

    const json first = s.get("/api/classes", admin).data()["list"][0];
    EXPECT_EQ(first["child_count"], 2);
    EXPECT_EQ(first["teacher_name"], "张老师");
    EXPECT_EQ(first["type"], "大班");
    EXPECT_EQ(first["capacity"], 30);
    EXPECT_EQ(first["status"], 1);
    EXPECT_EQ(first["created_at"], "2026-01-01 00:00:00");
    const json second = s.get("/api/classes", admin).data()["list"][1];
    // The teacher columns are empty for this class, and the list turns that into 0 and an empty
    // string instead of null.
    EXPECT_EQ(second["teacher_id"], 0);
    EXPECT_EQ(second["teacher_name"], "");
    EXPECT_EQ(second["child_count"], 0);
}

TEST(Classes, DeleteOnlyWithoutChildrenInTheKindergarten) {
    TestServer s;
    const std::string admin = s.sessionFor("admin");
    const std::int64_t a = addClass(s, "太阳班");
    // Of the three children, only this one is 在园 and blocks the deletion; those who left or
    // graduated do not.
    const std::int64_t kept = addChild(s, a, "甲");
    const std::int64_t left = addChild(s, a, "乙", "离园");
    addChild(s, a, "丙", "毕业");
    const std::int64_t teacher = addTeacher(s, "t_sun", a);
    // Accounts pointing to the class lose it, deleted ones included.
    const std::int64_t stale = s.addUser("stale", "secret123", "teacher", a);
    s.db().exec("UPDATE sys_user SET is_deleted = 1 WHERE id = ?", {stale});
    const std::string path = "/api/classes/" + std::to_string(a);

    Reply refused = s.del(path, admin);
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.message(), "该班级仍有在园幼儿，请先转班后再删除");
    // The refusal must come before any unbinding, so the teacher is still in place.
    EXPECT_EQ(classTeacher(s, a), teacher);

    // Written straight to the database, so that nothing but the child's status changes between the
    // two attempts.
    s.db().exec("UPDATE child SET status = '离园' WHERE id = ?", {kept});
    ASSERT_EQ(s.del(path, admin).status, 200);
    // The row stays with its flag set, but its teacher is cleared. Otherwise a deleted class would
    // still name an account that no longer points back.
    auto row = s.db().queryOne("SELECT is_deleted, teacher_id FROM class WHERE id = ?", {a});
    EXPECT_EQ(row->integer(0), 1);
    EXPECT_TRUE(row->isNull(1));
    EXPECT_EQ(accountClass(s, teacher), 0);
    EXPECT_EQ(accountClass(s, stale), 0);
    EXPECT_EQ(lastLog(s), (std::vector<std::string>{"班级管理", "删除", "太阳班", "删除班级 太阳班"}));
    // The children who left keep their class and its name.
    Reply child = s.get("/api/children/" + std::to_string(left), admin);
    EXPECT_EQ(child.data()["class_id"], a);
    EXPECT_EQ(child.data()["class_name"], "太阳班");
    // A second delete no longer finds the class, so deleting is not repeatable with success.
    EXPECT_EQ(s.del(path, admin).status, 404);
    expectBindingsConsistent(s);
}

TEST(Classes, OptionsFollowTheCallersClass) {
    TestServer s;
    const std::int64_t a = addClass(s, "太阳班");
    const std::int64_t b = addClass(s, "月亮班", 0);
    const std::int64_t gone = addClass(s, "星星班");
    s.db().exec("UPDATE class SET is_deleted = 1 WHERE id = ?", {gone});
    addTeacher(s, "t_moon", b, "李老师");
    s.addUser("t_none", "secret123", "teacher");
    // An account left pointing to a deleted class sees nothing.
    s.addUser("t_gone", "secret123", "teacher", gone);

    Reply all = s.get("/api/options/classes", s.sessionFor("admin"));
    ASSERT_EQ(all.status, 200);
    // The principal sees the disabled class but not the deleted one. The comparison is exact, so
    // the order and the set of fields count too.
    EXPECT_EQ(all.data(),
              (json{{{"id", a}, {"name", "太阳班"}, {"type", "小班"}, {"status", 1}, {"teacher_name", ""}},
                    {{"id", b}, {"name", "月亮班"}, {"type", "小班"}, {"status", 0}, {"teacher_name", "李老师"}}}));

    // b is disabled, and its teacher still gets it.
    Reply own = s.get("/api/options/classes", s.sessionFor("t_moon"));
    ASSERT_EQ(own.data().size(), 1u);
    EXPECT_EQ(own.data()[0]["id"], b);
    // Having no class is not an error here: the answer is 200 with an empty array, whereas the
    // children's options refuse the same kind of account with 403.
    for (const char* user : {"t_none", "t_gone"}) {
        Reply none = s.get("/api/options/classes", s.sessionFor(user));
        EXPECT_EQ(none.status, 200) << user;
        EXPECT_EQ(none.code(), 0);
        EXPECT_EQ(none.data(), json::array()) << user;
    }
}

TEST(Classes, TeachersMayNotManageClasses) {
    TestServer s;
    const std::int64_t a = addClass(s, "太阳班");
    addTeacher(s, "t_sun", a);
    const std::string teacher = s.sessionFor("t_sun");
    const std::string path = "/api/classes/" + std::to_string(a);
    // The five requests are sent before the first check runs. The bodies and the class are valid,
    // so the role is the one reason left for a refusal.
    for (Reply r :
         {s.get("/api/classes", teacher), s.post("/api/classes", classBody("新班"), teacher),
          s.put(path, classBody("新班"), teacher), s.del(path, teacher), s.get(path + "/children", teacher)}) {
        EXPECT_EQ(r.status, 403);
        EXPECT_EQ(r.message(), "当前账号无权限执行该操作");
    }
    // Without a session the answer is 401; 403 is for a known user who lacks the right.
    EXPECT_EQ(s.get("/api/classes").status, 401);
    EXPECT_EQ(classCount(s), 1);
}

// --- the teacher binding ---

struct BindingFixture {
    // Members are initialised in the order of their declaration, and the later ones use the
    // earlier: s must stay first, and a and b must come before the teachers bound to them.
    TestServer s;
    std::string admin = s.sessionFor("admin");
    std::int64_t a = addClass(s, "太阳班");
    std::int64_t b = addClass(s, "月亮班");
    std::int64_t t = addTeacher(s, "t_one", a, "唐老师");
    std::int64_t other = addTeacher(s, "t_two", b, "宋老师");

    // Sends a full class body, so the name must be passed even when a test changes nothing but the
    // teacher. Type, capacity and status are overwritten with classBody's defaults.
    Reply put(std::int64_t classID, std::int64_t teacherID, const std::string& name) {
        return s.put("/api/classes/" + std::to_string(classID), classBody(name, teacherID), admin);
    }
};

TEST(ClassBinding, TeacherMovesToAnotherClass) {
    BindingFixture f;
    // One request touches both classes and both accounts. The binding is stored twice, as
    // teacher_id on the class and class_id on the account, so t must leave a, replace other in b,
    // and other must end up without a class.
    ASSERT_EQ(f.put(f.b, f.t, "月亮班").status, 200);
    EXPECT_EQ(classTeacher(f.s, f.a), 0);
    EXPECT_EQ(classTeacher(f.s, f.b), f.t);
    EXPECT_EQ(accountClass(f.s, f.t), f.b);
    EXPECT_EQ(accountClass(f.s, f.other), 0);
    expectBindingsConsistent(f.s);
    // The teacher's next request already sees the new class.
    Reply options = f.s.get("/api/options/classes", f.s.sessionFor("t_one"));
    ASSERT_EQ(options.data().size(), 1u);
    EXPECT_EQ(options.data()[0]["id"], f.b);
}

TEST(ClassBinding, NewClassTakesItsTeacherFromTheOldOne) {
    BindingFixture f;
    Reply r = f.s.post("/api/classes", classBody("星星班", f.t), f.admin);
    ASSERT_EQ(r.status, 200) << r.text;
    const std::int64_t c = r.data()["id"].get<std::int64_t>();
    EXPECT_EQ(classTeacher(f.s, c), f.t);
    EXPECT_EQ(accountClass(f.s, f.t), c);
    EXPECT_EQ(classTeacher(f.s, f.a), 0);
    // Class b has no part in this request, so its binding must be untouched.
    EXPECT_EQ(classTeacher(f.s, f.b), f.other);
    expectBindingsConsistent(f.s);
}

TEST(ClassBinding, NoTeacherUnbinds) {
    BindingFixture f;
    // A negative id means no teacher, just like 0. The second round meets a class that is already
    // unbound and must succeed as well.
    for (std::int64_t none : {0, -5}) {
        ASSERT_EQ(f.put(f.a, none, "太阳班").status, 200);
        EXPECT_EQ(classTeacher(f.s, f.a), 0);
        EXPECT_EQ(accountClass(f.s, f.t), 0);
    }
    EXPECT_EQ(accountClass(f.s, f.other), f.b);
    // Naming the present teacher again changes nothing but an account left
    // pointing at the class without being its teacher: that one loses it.
    const std::int64_t stale = f.s.addUser("t_stale", "secret123", "teacher", f.b);
    // Skipping the work because the teacher is unchanged would leave t_stale pointing at the
    // class.
    ASSERT_EQ(f.put(f.b, f.other, "月亮班").status, 200);
    EXPECT_EQ(classTeacher(f.s, f.b), f.other);
    EXPECT_EQ(accountClass(f.s, f.other), f.b);
    EXPECT_EQ(accountClass(f.s, stale), 0);
    expectBindingsConsistent(f.s);
}

TEST(ClassBinding, RefusedTeacherChangesNothing) {
    BindingFixture f;
    const std::int64_t principal = f.s.addUser("boss2", "secret123", "principal");
    const std::int64_t deleted = f.s.addUser("gone", "secret123", "teacher");
    f.s.db().exec("UPDATE sys_user SET is_deleted = 1 WHERE id = ?", {deleted});
    // 99999 is written as an int64_t because the elements of the braced list must share one type
    // for the loop to deduce it.
    for (std::int64_t teacher : {principal, deleted, std::int64_t{99999}}) {
        // A new name goes along with the refused teacher, so a class row written before the
        // teacher check would show up below.
        Reply r = f.put(f.a, teacher, "新太阳班");
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(r.message(), "所选带班老师不存在") << teacher;
    }
    EXPECT_EQ(f.s.db().queryOne("SELECT name FROM class WHERE id = ?", {f.a})->text(0), "太阳班");
    EXPECT_EQ(classTeacher(f.s, f.a), f.t);
    EXPECT_EQ(logCount(f.s), 0);
}

// A failing statement inside the binding must take the whole request back.
TEST(ClassBinding, FailureLeavesNothingChanged) {
    BindingFixture f;
    // The WHEN clause lets updates that clear an account pass and aborts the one that gives an
    // account a class. Whatever the request wrote before that point can be taken back only by
    // rolling back its transaction. The trigger is made after the fixture has bound its teachers.
    f.s.db().exec(
        "CREATE TRIGGER refuse_binding BEFORE UPDATE OF class_id ON sys_user WHEN NEW.class_id IS NOT NULL "
        "BEGIN SELECT RAISE(ABORT, 'binding refused'); END");
    const std::int64_t classes = classCount(f.s);

    Reply created = f.s.post("/api/classes", classBody("星星班", f.t), f.admin);
    EXPECT_EQ(created.status, 500);
    EXPECT_EQ(created.code(), 50000);
    EXPECT_EQ(created.message(), "系统处理失败，请稍后重试");
    EXPECT_EQ(classCount(f.s), classes);

    // The same failure on an update. The new name, the teacher taken from a and the account
    // released from b must all return to their former state, which the checks below go through one
    // by one.
    Reply changed = f.put(f.b, f.t, "新月亮班");
    EXPECT_EQ(changed.status, 500);
    EXPECT_EQ(f.s.db().queryOne("SELECT name FROM class WHERE id = ?", {f.b})->text(0), "月亮班");
    EXPECT_EQ(classTeacher(f.s, f.a), f.t);
    EXPECT_EQ(classTeacher(f.s, f.b), f.other);
    EXPECT_EQ(accountClass(f.s, f.t), f.a);
    EXPECT_EQ(accountClass(f.s, f.other), f.b);
    EXPECT_EQ(logCount(f.s), 0);
    expectBindingsConsistent(f.s);
}

TEST(ClassBinding, DeleteWhoseUnbindingFailsKeepsTheClass) {
    BindingFixture f;
    // Without a WHEN clause this trigger also aborts updates that set class_id to NULL, which is
    // what deleting a class does to its accounts.
    f.s.db().exec(
        "CREATE TRIGGER refuse_unbinding BEFORE UPDATE OF class_id ON sys_user "
        "BEGIN SELECT RAISE(ABORT, 'unbinding refused'); END");
    Reply r = f.s.del("/api/classes/" + std::to_string(f.a), f.admin);
    EXPECT_EQ(r.status, 500);
    // The deleted flag and the unbinding stand or fall together: a class flagged as deleted while
    // its teacher still pointed to it would break the binding.
    EXPECT_EQ(f.s.db().queryInt("SELECT is_deleted FROM class WHERE id = ?", {f.a}), 0);
    EXPECT_EQ(classTeacher(f.s, f.a), f.t);
    EXPECT_EQ(logCount(f.s), 0);
    expectBindingsConsistent(f.s);
}

}  // namespace
}  // namespace sd::test
