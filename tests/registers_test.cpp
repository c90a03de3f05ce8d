// The printed registers: each reads its screen's records whole, class by
// class, under the same class scope, and needs the kindergarten's name.
#include "support/school.h"

namespace sd::test {
namespace {

// A fixture that gives each test its own server with three classes, then reads the registers back
// over HTTP. Dated rows go straight into the tables through check and attend, so a test picks the
// days itself, and the two tokens let it compare what the principal and a teacher see.
class Registers : public ::testing::Test {
protected:
    // The order matters: children and the teacher need the class ids, and sessionFor needs the
    // teacher's account. The name goes in last with the principal's token; without it every
    // register read below would be refused.
    void SetUp() override {
        sun = addClass(s, "太阳班");
        moon = addClass(s, "月亮班");
        // Its id is dropped because no child is ever added. The class exists so that a test can
        // see it left out of the registers.
        addClass(s, "空班");
        wang = addChild(s, sun, "王小明");
        li = addChild(s, sun, "李小红");
        zhao = addChild(s, moon, "赵小龙");
        addTeacher(s, "t_sun", sun);
        admin = s.sessionFor("admin");
        teacher = s.sessionFor("t_sun");
        s.put("/api/kindergarten", json{{"name", "芽芽幼儿园"}, {"address", ""}, {"phone", ""}}, admin);
    }
    // Derives the other columns from the temperature, with 37.3 itself counted as abnormal: 37.8
    // stores abnormal 1 and a handling note, 36.6 stores 0 and an empty note.
    void check(std::int64_t child, const std::string& day, double temperature) {
        s.db().exec(
            "INSERT INTO morning_check (child_id, check_date, temperature, abnormal, handle) VALUES (?, ?, ?, ?, ?)",
            {child, day, temperature, temperature >= 37.3 ? 1 : 0, temperature >= 37.3 ? "家长接回" : ""});
    }
    // An empty leave means the child came: both times and the pickup person are filled, the times
    // built from the day, as in "2026-03-02 08:05:00". With a leave type those three stay empty
    // strings.
    void attend(std::int64_t child, const std::string& day, const std::string& leave = "") {
        s.db().exec(
            "INSERT INTO attendance (child_id, att_date, check_in_at, check_out_at, pickup_person, leave_type) "
            "VALUES (?, ?, ?, ?, ?, ?)",
            {child, day, leave.empty() ? day + " 08:05:00" : "", leave.empty() ? day + " 17:10:00" : "",
             leave.empty() ? "王大明" : "", leave});
    }
    // Keeps the order of the response, so comparing the result checks the order of classes as well
    // as which ones are there.
    static std::vector<std::string> classNames(const json& data) {
        std::vector<std::string> out;
        for (const json& cl : data["classes"]) out.push_back(cl["class_name"]);
        return out;
    }
    TestServer s;
    std::int64_t sun = 0, moon = 0, wang = 0, li = 0, zhao = 0;
    std::string admin, teacher;
};

// Five checks go in and three come out. The one for 李小红 is inserted after the one for 王小明 on the
// same day, which is what puts it first among the two of 2 March.
TEST_F(Registers, MorningMonthHoldsEveryCheckOfTheMonthBesideTheChildren) {
    check(wang, "2026-03-02", 36.6);
    check(li, "2026-03-02", 37.8);
    check(wang, "2026-03-31", 36.4);
    check(wang, "2026-04-01", 36.5);  // another month
    check(zhao, "2026-03-02", 36.5);  // another class
    const json data =
        s.get("/api/registers/morning-checks?class_id=" + std::to_string(sun) + "&month=2026-03", admin).data();
    EXPECT_EQ(data["month"], "2026-03");
    EXPECT_EQ(data["kindergarten"]["name"], "芽芽幼儿园");
    ASSERT_EQ(data["classes"].size(), 1u);
    const json& cl = data["classes"][0];
    EXPECT_EQ(cl["class_name"], "太阳班");
    // An assertion that stops the test, since indexing a const json array past its end is
    // undefined.
    ASSERT_EQ(cl["children"].size(), 2u);
    EXPECT_EQ(cl["children"][0]["name"], "王小明");  // roster order
    EXPECT_EQ(cl["children"][1]["name"], "李小红");
    ASSERT_EQ(cl["checks"].size(), 3u);
    std::vector<std::string> days;
    for (const json& row : cl["checks"]) days.push_back(row["check_date"]);
    EXPECT_EQ(days, (std::vector<std::string>{"2026-03-31", "2026-03-02", "2026-03-02"}));
    EXPECT_EQ(cl["checks"][1]["child_name"], "李小红");  // newest day first, then newest check
    EXPECT_EQ(cl["checks"][1]["abnormal"], 1);
    EXPECT_EQ(cl["checks"][1]["handle"], "家长接回");
}

TEST_F(Registers, AllClassesAreTheClassesWithChildrenAndATeacherOnlyItsOwn) {
    // No check or attendance is entered here, so a class is listed for having children and not for
    // having records.
    for (const std::string path :
         {"/api/registers/morning-checks", "/api/registers/attendance-day", "/api/registers/attendance-month"}) {
        EXPECT_EQ(classNames(s.get(path, admin).data()), (std::vector<std::string>{"太阳班", "月亮班"})) << path;
        EXPECT_EQ(classNames(s.get(path, teacher).data()), (std::vector<std::string>{"太阳班"})) << path;
        // A teacher who names another class is refused outright; the answer is not narrowed to the
        // teacher's own class.
        Reply other = s.get(path + "?class_id=" + std::to_string(moon), teacher);
        EXPECT_EQ(other.status, 403) << path;
        EXPECT_EQ(other.message(), "当前账号未绑定班级，请联系园长") << path;
        EXPECT_EQ(s.get(path + "?class_id=999", admin).message(), "班级不存在") << path;
    }
    // Arrears takes no part in the class scope: a teacher gets 403 even without naming a class.
    EXPECT_EQ(s.get("/api/registers/arrears", teacher).status, 403);
}

TEST_F(Registers, RefusedWithoutTheNameOrWithABadMonth) {
    const struct {
        const char* path;
        const char* message;
    } cases[] = {
        {"/api/registers/morning-checks?month=2026-3", "月份格式不正确"},
        {"/api/registers/attendance-month?month=2026-13", "月份格式不正确"},
        {"/api/registers/arrears?period=三月", "月份格式不正确"},
    };
    // Runs while the name is still set, so each 400 comes from the month alone: one lacks its
    // zero, one has the right shape but no such month, one is not digits.
    for (const auto& tc : cases) {
        Reply r = s.get(tc.path, admin);
        EXPECT_EQ(r.status, 400) << tc.path;
        EXPECT_EQ(r.message(), tc.message) << tc.path;
    }
    s.db().exec("DELETE FROM sys_config WHERE key = 'kindergarten_name'");
    for (const std::string path : {"/api/registers/morning-checks", "/api/registers/attendance-day",
                                   "/api/registers/attendance-month", "/api/registers/arrears"})
        EXPECT_EQ(s.get(path, admin).message(), "请先在用户管理的园所信息中填写园所名称") << path;
}

TEST_F(Registers, AttendanceOfADayAndOfAMonth) {
    // Three rows fall in March and one in February. The leave counts as a record too, so the month
    // below holds 3: two for 王小明 and one for 李小红.
    attend(wang, "2026-03-02");
    attend(li, "2026-03-02", "病假");
    attend(wang, "2026-03-03");
    attend(wang, "2026-02-27");
    const std::string sunQuery = "?class_id=" + std::to_string(sun);
    const json day = s.get("/api/registers/attendance-day" + sunQuery + "&date=2026-03-02", admin).data();
    EXPECT_EQ(day["date"], "2026-03-02");
    const json& list = day["classes"][0]["list"];
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["check_in_at"], "2026-03-02 08:05:00");
    EXPECT_EQ(list[0]["pickup_person"], "王大明");
    EXPECT_EQ(list[1]["leave_type"], "病假");
    EXPECT_EQ(day["classes"][0]["class_name"], "太阳班");

    const json month = s.get("/api/registers/attendance-month" + sunQuery + "&month=2026-03", admin).data();
    EXPECT_EQ(month["classes"][0]["children"].size(), 2u);
    EXPECT_EQ(month["classes"][0]["records"].size(), 3u);
}

TEST_F(Registers, ArrearsAreTheWholeListWithItsTotals) {
    // With the three children of the set-up this makes 205 + 3 = 208, and both the total and the
    // list itself must reach it.
    for (int i = 0; i < 205; ++i) addChild(s, moon, "孩子" + std::to_string(i));  // above one page's limit
    const json data = s.get("/api/registers/arrears?period=2026-03", admin).data();
    EXPECT_EQ(data["period"], "2026-03");
    EXPECT_EQ(data["total"], 208);
    EXPECT_EQ(data["list"].size(), 208u);
    EXPECT_EQ(data["kindergarten"]["name"], "芽芽幼儿园");
    EXPECT_TRUE(data.contains("arrears_total"));
}

}  // namespace
}  // namespace sd::test
