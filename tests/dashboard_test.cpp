// The dashboard: whose figures a caller sees, the four counts and the rate,
// and the feed of today's latest records.
#include "support/school.h"

namespace sd::test {
namespace {

// Takes a bare "HH:MM:SS" and puts today's date and one space before it, the form the created_at
// columns are given in these tests.
std::string at(const std::string& hhmmss) { return util::today() + " " + hhmmss; }

// Writes the row straight into the table, so no check-in endpoint or its rules are involved. An
// empty time still creates the day's row but leaves check_in_at empty, which is how a child on
// leave is set up. Otherwise day goes into both att_date and check_in_at, so the two agree.
void checkIn(TestServer& s, std::int64_t childID, const std::string& time, const std::string& day = util::today(),
             const std::string& operatorName = "张老师") {
    s.db().exec("INSERT INTO attendance (child_id, att_date, check_in_at, operator_name) VALUES (?, ?, ?, ?)",
                {childID, day, time.empty() ? "" : day + " " + time, operatorName});
}

// Both check_date and created_at are built from day, so passing another day moves the whole
// record. abnormal is stored as given and is not derived from temperature: a test has to pass 1
// itself, even for 38.5.
void morning(TestServer& s, std::int64_t childID, const std::string& time, double temperature = 36.5, int abnormal = 0,
             const std::string& note = "", const std::string& day = util::today()) {
    s.db().exec(
        "INSERT INTO morning_check (child_id, check_date, temperature, abnormal, abnormal_note, checker_name, "
        "created_at) VALUES (?, ?, ?, ?, ?, '李老师', ?)",
        {childID, day, temperature, abnormal, note, day + " " + time});
}

// paidAt changes only paid_at; created_at stays on today's date through at(). That split lets a
// test enter a payment today that is dated to another day. The amount is in fen, and item 2 shows
// up in the feed as 伙食费.
void payToday(TestServer& s, std::int64_t childID, const std::string& time, std::int64_t amount, int voided = 0,
              const std::string& paidAt = util::today()) {
    s.db().exec(
        "INSERT INTO payment (child_id, item_id, period, amount, method, paid_at, operator, void, created_at) "
        "VALUES (?, 2, '2026-03', ?, '现金', ?, '王园长', ?, ?)",
        {childID, amount, paidAt, voided, at(time)});
}

// Expected values in the order the tests brace-initialise them, so reordering the members would
// silently shift the numbers. children serves for both child_count and today_expected. rate is
// text because the reply carries one fixed decimal, as in "0.0".
struct Figures {
    std::int64_t classes, children, checked, abnormal;
    std::string rate;
    std::size_t records;
};

// The ASSERT leaves only this helper when the status is not 200, which keeps the body from being
// read; the calling test goes on to its next check. who labels the failing caller.
void expectFigures(const Reply& r, const Figures& f, const std::string& who) {
    ASSERT_EQ(r.status, 200) << who << r.text;
    const json& d = r.data();
    EXPECT_EQ(d["class_count"], f.classes) << who;
    EXPECT_EQ(d["child_count"], f.children) << who;
    EXPECT_EQ(d["today_checked"], f.checked) << who;
    EXPECT_EQ(d["today_expected"], f.children) << who;
    EXPECT_EQ(d["attendance_rate"], f.rate) << who;
    EXPECT_EQ(d["abnormal_count"], f.abnormal) << who;
    EXPECT_EQ(d["records"].size(), f.records) << who;
}

// Builds two active classes plus rows that must drop out for one reason each (inactive, deleted,
// left, another day), then asks for the same dashboard as principal, as a teacher with a class and
// as a teacher without one.
TEST(Dashboard, EachCallerSeesItsScope) {
    TestServer s;
    const std::int64_t a = addClass(s, "太阳班");
    const std::int64_t b = addClass(s, "月亮班");
    addClass(s, "停用班", 0);
    // The inner addClass runs first and its id is bound to the UPDATE. With the inactive class
    // above, four classes exist and two are counted.
    s.db().exec("UPDATE class SET is_deleted = 1 WHERE id = ?", {addClass(s, "已删班")});
    addTeacher(s, "t_sun", a);
    s.addUser("t_none", "secret123", "teacher");
    std::vector<std::int64_t> sun;
    for (int i = 0; i < 8; ++i) sun.push_back(addChild(s, a, "太阳" + std::to_string(i)));
    const std::int64_t moon = addChild(s, b, "月亮");
    // Not in the child count, since the status is 离园, yet the check-in below still raises
    // today_checked. Class a therefore has 8 children and 7 checked in: six from the loop and this
    // one.
    const std::int64_t leftSun = addChild(s, a, "离园", "离园");
    const std::int64_t gone = addChild(s, a, "已删");
    s.db().exec("UPDATE child SET is_deleted = 1 WHERE id = ?", {gone});

    for (int i = 0; i < 6; ++i) checkIn(s, sun[i], "08:0" + std::to_string(i) + ":00");
    checkIn(s, sun[6], "");                        // on leave: no check-in
    checkIn(s, leftSun, "08:30:00");               // counted whatever the status
    checkIn(s, gone, "08:30:00");                  // a deleted child: never
    checkIn(s, sun[7], "08:00:00", "2026-01-05");  // another day
    checkIn(s, moon, "08:10:00");
    // Touches only the row dated 2026-01-05, so sun[7] has no attendance for today and remains the
    // eighth child expected but not checked in.
    s.db().exec("UPDATE attendance SET is_deleted = 1 WHERE child_id = ? AND att_date = '2026-01-05'", {sun[7]});
    morning(s, sun[0], "07:50:00", 38.2, 1, "咳嗽");
    // A note without the abnormal flag must not raise abnormal_count. Today's flagged checks of
    // children not deleted are sun[0] and moon, giving 2 for the principal and 1 for class a.
    morning(s, sun[1], "07:51:00", 36.6, 0, "有点咳");
    morning(s, moon, "07:52:00", 37.9, 1);
    morning(s, gone, "07:53:00", 38.0, 1);
    morning(s, sun[2], "07:50:00", 38.5, 1, "", "2026-01-05");
    payToday(s, moon, "09:00:00", 60000);

    const std::string admin = s.sessionFor("admin"), teacher = s.sessionFor("t_sun"), none = s.sessionFor("t_none");
    const std::string other = std::to_string(b), mine = std::to_string(a);
    // Principal: 2 active classes, 9 children in the kindergarten, 8 checked in.
    const Figures all{2, 9, 8, 2, "88.9", 9};
    // Class a: 8 children "在园", 7 checked in (one of them left): 87.5.
    const Figures sunOnly{1, 8, 7, 1, "87.5", 7};
    // 8 of 9 is 88.88…, rounded to "88.9". The 9 records are five check-ins, the cap per kind,
    // then three morning checks and one payment. For the teacher it is five check-ins and two
    // checks, so 7.
    expectFigures(s.get("/api/dashboard", admin), all, "principal");
    // A class_id sent by the principal does not narrow the figures: the expected values stay those
    // of the whole kindergarten.
    expectFigures(s.get("/api/dashboard?class_id=" + other, admin), all, "principal with a class");
    expectFigures(s.get("/api/dashboard", teacher), sunOnly, "teacher");
    expectFigures(s.get("/api/dashboard?class_id=" + mine, teacher), sunOnly, "teacher, own class");
    // Zero counts as no class given and falls back to the teacher's own class, whereas -1 below is
    // refused.
    expectFigures(s.get("/api/dashboard?class_id=0", teacher), sunOnly, "teacher, class 0");
    for (const auto& [reply, who] : {std::pair{s.get("/api/dashboard?class_id=" + other, teacher), "other class"},
                                     std::pair{s.get("/api/dashboard?class_id=-1", teacher), "class -1"},
                                     std::pair{s.get("/api/dashboard", none), "no class"},
                                     std::pair{s.get("/api/dashboard?class_id=" + mine, none), "no class, one sent"}}) {
        // Asking for another class and having no class at all get the same status, code and
        // message, so the reply does not tell the two cases apart.
        EXPECT_EQ(reply.status, 403) << who;
        EXPECT_EQ(reply.code(), 40300);
        EXPECT_EQ(reply.message(), "当前账号未绑定班级，请联系园长") << who;
    }
    // The teacher's feed holds its own class only, payments included.
    Reply t = s.get("/api/dashboard", teacher);
    // 月亮 has a check-in, a morning check and a payment today, so a missing class filter in any of
    // the three kinds would show here.
    for (const auto& rec : t.data()["records"]) EXPECT_NE(rec["child_name"], "月亮") << rec;
    Reply p = s.get("/api/dashboard", admin);
    // The 09:00 payment is later than the last check-in at 08:30, so it leads the merged feed.
    EXPECT_EQ(p.data()["records"][0]["type"], "缴费");
    EXPECT_EQ(p.data()["records"][0]["child_name"], "月亮");
}

TEST(Dashboard, RateOfNoChildrenAndAboveAHundred) {
    TestServer s;
    const std::string admin = s.sessionFor("admin");
    // With nobody expected the rate is "0.0" instead of a division by zero.
    expectFigures(s.get("/api/dashboard", admin), {0, 0, 0, 0, "0.0", 0}, "empty");
    const std::int64_t a = addClass(s, "太阳班");
    checkIn(s, addChild(s, a, "离园", "离园"), "08:00:00");
    expectFigures(s.get("/api/dashboard", admin), {1, 0, 1, 0, "0.0", 1}, "none in the kindergarten");
    // Now two are checked in but only one is expected, because the first child has left: 2 / 1
    // gives "200.0", with no cap at 100.
    checkIn(s, addChild(s, a), "08:01:00");
    expectFigures(s.get("/api/dashboard", admin), {1, 1, 2, 0, "200.0", 2}, "above 100");
}

// Pins down three things at once: which records each kind contributes, how the kinds are merged by
// time, and the exact summary text.
TEST(Dashboard, FeedOfTheLatestFivePerKindByMinute) {
    TestServer s;
    const std::int64_t a = addClass(s, "太阳班");
    std::vector<std::int64_t> kids;
    for (int i = 0; i < 6; ++i) kids.push_back(addChild(s, a, "幼儿" + std::to_string(i)));
    // Six checks: the five entered last are shown (by id, whatever their times).
    morning(s, kids[0], "07:59:00");
    morning(s, kids[1], "07:51:00");
    morning(s, kids[2], "07:52:00", 36.8);
    morning(s, kids[3], "07:53:00", 37.8, 1);
    morning(s, kids[4], "07:54:00", 36.5, 0, "有点咳");  // normal: the note is not shown
    morning(s, kids[5], "08:05:00", 38.2, 1, "咳嗽");
    // Ten seconds after the last morning check and twenty before the payment below, all within
    // 08:05. The feed lists them as check, check-in, payment, so ties within a minute follow the
    // kind and not the seconds; newest second first would put the payment on top.
    checkIn(s, kids[0], "08:05:10");
    checkIn(s, kids[1], "08:10:00", util::today(), "王老师");
    payToday(s, kids[2], "08:05:30", 12345);                        // fen that are not whole yuan
    payToday(s, kids[3], "08:20:00", 60000, 1);                     // voided
    payToday(s, kids[4], "08:20:00", 60000, 0, daysFromToday(-1));  // registered today for yesterday
    s.db().exec(
        "INSERT INTO payment (child_id, item_id, period, amount, method, paid_at, void, created_at) "
        "VALUES (?, 1, '2026-03', 1, '现金', ?, 0, ?)",
        {kids[4], daysFromToday(-1), daysFromToday(-1) + " 08:30:00"});  // yesterday's

    using Rec = std::vector<std::string>;  // time, type, child, summary, operator
    // Five checks, two check-ins and one payment. The check of 幼儿0 at 07:59 is missing although it
    // is later than four of the five shown, because it was entered first.
    const std::vector<Rec> want = {
        {"08:10", "签到", "幼儿1", "入园签到", "王老师"},
        {"08:05", "晨检", "幼儿5", "体温 38.2℃ · 晨检异常 · 咳嗽", "李老师"},
        {"08:05", "签到", "幼儿0", "入园签到", "张老师"},
        {"08:05", "缴费", "幼儿2", "伙食费 ¥123.45", "王园长"},
        {"07:54", "晨检", "幼儿4", "体温 36.5℃ 正常", "李老师"},
        {"07:53", "晨检", "幼儿3", "体温 37.8℃ · 晨检异常", "李老师"},
        {"07:52", "晨检", "幼儿2", "体温 36.8℃ 正常", "李老师"},
        {"07:51", "晨检", "幼儿1", "体温 36.5℃ 正常", "李老师"},
    };
    // The only class belongs to this teacher, so both callers must get an identical feed.
    addTeacher(s, "t_sun", a);
    for (const std::string& who : {std::string("admin"), std::string("t_sun")}) {
        Reply r = s.get("/api/dashboard", s.sessionFor(who));
        std::vector<Rec> got;
        for (const auto& rec : r.data()["records"]) {
            EXPECT_EQ(rec["class_name"], "太阳班");
            got.push_back({rec["time"], rec["type"], rec["child_name"], rec["summary"], rec["operator"]});
        }
        EXPECT_EQ(got, want) << who;
        // Compares the whole object, so an added or renamed field fails here even though the loop
        // above would not notice an extra one.
        EXPECT_EQ(r.data()["records"][0], (json{{"time", "08:10"},
                                                {"type", "签到"},
                                                {"class_name", "太阳班"},
                                                {"child_name", "幼儿1"},
                                                {"summary", "入园签到"},
                                                {"operator", "王老师"}}));
    }
}

// A kind whose read fails contributes nothing; the figures and the other kinds still answer.
TEST(Dashboard, FeedIsBestEffort) {
    TestServer s;
    const std::string admin = s.sessionFor("admin");
    const std::int64_t child = addChild(s, addClass(s, "太阳班"));
    checkIn(s, child, "08:00:00");
    payToday(s, child, "08:01:00", 100);
    // Must come after payToday, whose INSERT names this column. From here on, a statement that
    // reads payment.operator fails.
    s.db().exec("ALTER TABLE payment RENAME COLUMN operator TO operator_gone");
    Reply r = s.get("/api/dashboard", admin);
    // The one record left is the check-in; the counts and the rate are unaffected by the failed
    // read.
    expectFigures(r, {1, 1, 1, 0, "100.0", 1}, "without payments");
    EXPECT_EQ(r.data()["records"][0]["type"], "签到");
}

}  // namespace
}  // namespace sd::test
