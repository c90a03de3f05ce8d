// Sick leave with its symptom, the follow-up register, outbreak alerts, and
// the leave the morning roster and the dashboard show.
#include <filesystem>
#include <functional>

#include "api/health_alerts.h"
#include "store/store.h"
#include "support/school.h"
#include "util/text.h"

namespace sd::test {
namespace {

constexpr const char* kLeave = "/api/attendance/leave";

// Two classes, each with its teacher.
struct Kindergarten {
    // Classes come first because a teacher is bound to a class id, and the sessions last because
    // they need the teachers' accounts. The ids and tokens kept here are what the tests pass
    // around.
    Kindergarten() {
        sun = addClass(s, "太阳班");
        moon = addClass(s, "月亮班");
        addTeacher(s, "t_sun", sun, "孙老师");
        addTeacher(s, "t_moon", moon, "穆老师");
        teacher = s.sessionFor("t_sun");
        otherTeacher = s.sessionFor("t_moon");
        admin = s.sessionFor("admin");
    }
    // An empty symptom or diagnosis leaves its key out of the body altogether, so leave(child,
    // "病假") is the request of a caller that knows nothing of these fields.
    json leave(std::int64_t child, const std::string& type, const std::string& symptom = "",
               const std::string& diagnosis = "") {
        json j{{"child_id", child}, {"leave_type", type}};
        if (!symptom.empty()) j["symptom"] = symptom;
        if (!diagnosis.empty()) j["diagnosis"] = diagnosis;
        return j;
    }
    std::string column(std::int64_t child, const std::string& col) {
        auto r = s.db().queryOne("SELECT " + col + " FROM attendance WHERE child_id = ? AND is_deleted = 0", {child});
        return r ? r->text(0) : "<none>";
    }
    // A case written as the screens would have on an earlier day.
    void sickLeave(std::int64_t child, int daysAgo, const std::string& symptom) {
        // Written past the endpoint, so no outbreak check follows from it: a test that expects an
        // alert has to call raiseOutbreakAlerts or send a later request for the class.
        s.db().exec("INSERT INTO attendance (child_id, att_date, leave_type, symptom) VALUES (?, ?, '病假', ?)",
                    {child, daysFromToday(-daysAgo), symptom});
    }
    void morningCheck(std::int64_t child, int daysAgo, double temperature, const std::string& note,
                      const std::string& skin = "正常") {
        // The flag follows from the temperature or the skin, never from the note: 37.2 with normal
        // skin is stored as 0 whatever the note says, while 37.3 or 异常 skin gives 1 and the
        // handling 留观.
        const bool abnormal = temperature >= 37.3 || skin == "异常";
        s.db().exec(
            "INSERT INTO morning_check (child_id, check_date, temperature, skin, abnormal, abnormal_note, handle) "
            "VALUES (?, ?, ?, ?, ?, ?, ?)",
            {child, daysFromToday(-daysAgo), temperature, skin, abnormal ? 1 : 0, note, abnormal ? "留观" : ""});
    }
    // symptom and number of children of each open alert the caller sees.
    std::vector<std::string> openAlerts(const std::string& token) {
        // One string per alert, such as "太阳班 发热 3", in the server's order. Callers compare whole
        // vectors, so an extra alert or a wrong count fails as well as a missing one.
        std::vector<std::string> out;
        const Reply r = s.get("/api/health-alerts", token);
        for (const json& a : r.data())
            out.push_back(a["class_name"].get<std::string>() + " " + a["symptom"].get<std::string>() + " " +
                          std::to_string(a["children"].size()));
        return out;
    }

    TestServer s;
    std::int64_t sun = 0, moon = 0;
    std::string teacher, otherTeacher, admin;
};

// Every TEST_F gets a new object and with it a new server. Kindergarten itself does not depend on
// googletest's fixture, so the table test below can build one per row.
class Health : public ::testing::Test, public Kindergarten {};

// One child's leave for today is posted again and again, so the steps depend on their order:
// refusals while no row exists, then plain sick leave, then a symptom, then personal leave.
TEST_F(Health, SymptomIsOptionalOnSickLeaveFromTheListAndNeverOnPersonalLeave) {
    const std::int64_t child = addChild(s, sun, "王小明");
    // The first pair has both a wrong type and a symptom, and the type's message wins, so the type
    // is checked first. The diagnosis limit counts characters: 51 of them are refused, though they
    // are 153 bytes of UTF-8.
    expectRefusals(s, kLeave, teacher,
                   {
                       {leave(child, "年假", "发热"), "请选择请假类型（病假/事假）"},
                       {leave(child, "事假", "发热"), "事假无需填写症状或诊断"},
                       {leave(child, "事假", "", "感冒"), "事假无需填写症状或诊断"},
                       {leave(child, "病假", "头痛"), "症状只能是发热、咳嗽、腹泻、呕吐、皮疹、疱疹、红眼或其他"},
                       {leave(child, "病假", "发热", repeat("流", 51)), "诊断不能超过 50 个字符"},
                   },
                   {R"({"child_id": 1, "leave_type": "病假", "symptom": 3})"});
    EXPECT_EQ(column(child, "id"), "<none>");
    EXPECT_EQ(logCount(s), 0);

    // Without them: recorded and logged exactly as before.
    Reply r = s.post(kLeave, leave(child, "病假"), teacher);
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.data().is_null());
    EXPECT_EQ(column(child, "symptom") + "|" + column(child, "diagnosis"), "|");
    EXPECT_EQ(lastLog(s), (std::vector<std::string>{"接送考勤", "请假", "王小明", "登记病假 " + util::today()}));

    // Trimmed, stored with the day's row; 50 characters of diagnosis pass.
    const std::string fifty = repeat("痘", 50);
    // A second post for the same child and day takes the place of the first, so column() now reads
    // the new values.
    EXPECT_EQ(s.post(kLeave, leave(child, "病假", " 疱疹 ", fifty), teacher).status, 200);
    EXPECT_EQ(column(child, "symptom") + "|" + column(child, "diagnosis"), "疱疹|" + fifty);
    // Element 3 is the log's detail text. Symptom and diagnosis are appended when given; the entry
    // checked above, without them, ends at the date.
    EXPECT_EQ(lastLog(s)[3], "登记病假 " + util::today() + "，症状 疱疹，诊断 " + fifty);

    // Turned into personal leave, the row keeps no symptom.
    EXPECT_EQ(s.post(kLeave, leave(child, "事假"), teacher).status, 200);
    // The request carried neither field, so the old 疱疹 and its diagnosis must be cleared by the
    // change of type, not just left alone.
    EXPECT_EQ(column(child, "leave_type") + "|" + column(child, "symptom") + "|" + column(child, "diagnosis"),
              "事假||");
}

// Each row writes its cases into a new kindergarten, runs the outbreak check day by day and
// compares the open alerts. The default thresholds apply: three children on one day, or five
// within three days, counted per class and symptom.
TEST(HealthAlerts, CountChildrenOfOneClassWithOneSymptom) {
    const struct {
        const char* what;
        // std::function fixes the argument types, so the generic lambdas below can take auto& and
        // leave a list they do not use unnamed.
        std::function<void(Kindergarten&, const std::vector<std::int64_t>& suns,
                           const std::vector<std::int64_t>& moons)>
            cases;
        std::vector<std::string> alerts;  // of the sun class
    } table[] = {
        {"two children on one day",
         [](Kindergarten& t, auto& k, auto&) {
             t.sickLeave(k[0], 0, "发热");
             t.sickLeave(k[1], 0, "发热");
         },
         {}},
        {"three on one day",
         [](Kindergarten& t, auto& k, auto&) {
             // Three is enough: the threshold is reached, not exceeded.
             for (int i = 0; i < 3; ++i) t.sickLeave(k[i], 0, "发热");
         },
         {"太阳班 发热 3"}},
        {"five over three days",
         [](Kindergarten& t, auto& k, auto&) {
             // By day this is 2 + 2 + 1, never three at once, so the alert can come only from the
             // window of today and the two days before.
             t.sickLeave(k[0], 2, "腹泻");
             t.sickLeave(k[1], 2, "腹泻");
             t.sickLeave(k[2], 1, "腹泻");
             t.sickLeave(k[3], 1, "腹泻");
             t.sickLeave(k[4], 0, "腹泻");
         },
         {"太阳班 腹泻 5"}},
        {"five over four days: four in any three",
         [](Kindergarten& t, auto& k, auto&) {
             // By day 1 + 2 + 1 + 1. The window ending today holds 2 + 1 + 1 = 4 and the one
             // ending yesterday 1 + 2 + 1 = 4, both under five, and no single day has three.
             t.sickLeave(k[0], 3, "腹泻");
             t.sickLeave(k[1], 2, "腹泻");
             t.sickLeave(k[2], 2, "腹泻");
             t.sickLeave(k[3], 1, "腹泻");
             t.sickLeave(k[4], 0, "腹泻");
         },
         {}},
        {"five days of leave of three children",
         [](Kindergarten& t, auto& k, auto&) {
             // Five leave rows but three different children, so the window stays under five. By
             // day there are 2, 2 and 1 children, which is under three as well.
             for (int day : {2, 1, 0}) t.sickLeave(k[0], day, "咳嗽");
             t.sickLeave(k[1], 1, "咳嗽");
             t.sickLeave(k[2], 2, "咳嗽");
         },
         {}},
        {"another class's children are not mixed in",
         [](Kindergarten& t, auto& k, auto& m) {
             // Two and one: if the classes were added together, this would reach three.
             t.sickLeave(k[0], 0, "发热");
             t.sickLeave(k[1], 0, "发热");
             t.sickLeave(m[0], 0, "发热");
         },
         {}},
        {"other symptoms are not mixed in",
         [](Kindergarten& t, auto& k, auto&) {
             // Four children are sick on one day, yet the largest group with one symptom is two.
             t.sickLeave(k[0], 0, "发热");
             t.sickLeave(k[1], 0, "发热");
             t.sickLeave(k[2], 0, "咳嗽");
             t.sickLeave(k[3], 0, "其他");
         },
         {}},
        {"morning checks: a raised temperature is 发热",
         [](Kindergarten& t, auto& k, auto&) {
             t.sickLeave(k[0], 0, "发热");
             t.sickLeave(k[1], 0, "发热");
             // 38.1 counts as fever without a note. The next child's 37.2 is below 37.3 and the
             // note names no symptom, so the total is three, not four.
             t.morningCheck(k[2], 0, 38.1, "");
             t.morningCheck(k[3], 0, 37.2, "精神稍差");
         },
         {"太阳班 发热 3"}},
        {"morning checks: the sign named in the note",
         [](Kindergarten& t, auto& k, auto&) {
             // The temperatures are normal, so 疱疹 has to be found inside the longer note. Two
             // abnormal checks and one leave make three; the last child's note would make it four
             // if the abnormal flag were ignored.
             t.morningCheck(k[0], 0, 36.6, "手心疱疹", "异常");
             t.morningCheck(k[1], 0, 36.8, "口腔疱疹、流涎", "异常");
             t.sickLeave(k[2], 0, "疱疹");
             t.morningCheck(k[3], 0, 36.6, "疱疹", "正常");  // not an abnormal check
         },
         {"太阳班 疱疹 3"}},
        {"a child both on leave and checked counts once",
         [](Kindergarten& t, auto& k, auto&) {
             t.sickLeave(k[0], 1, "发热");
             t.morningCheck(k[0], 0, 38.5, "");
             t.sickLeave(k[1], 0, "发热");
         },
         {}},
    };
    for (const auto& tc : table) {
        SCOPED_TRACE(tc.what);
        // New for each row, so cases and alerts of one row cannot count towards the next.
        Kindergarten t;
        std::vector<std::int64_t> suns, moons;
        for (int i = 0; i < 6; ++i) suns.push_back(addChild(t.s, t.sun, "太阳" + std::to_string(i)));
        moons.push_back(addChild(t.s, t.moon, "月亮0"));
        tc.cases(t, suns, moons);
        // As the writes of those days would have checked, in their order.
        for (int day : {3, 2, 1, 0}) {
            // Three days back is the earliest day a case above uses. The moon class is checked
            // too, so that an alert raised there by mistake would show up in the lists below.
            api::raiseOutbreakAlerts(t.s.db(), t.sun, daysFromToday(-day));
            api::raiseOutbreakAlerts(t.s.db(), t.moon, daysFromToday(-day));
        }
        EXPECT_EQ(t.openAlerts(t.admin), tc.alerts);
        EXPECT_EQ(t.openAlerts(t.teacher), tc.alerts);
        EXPECT_TRUE(t.openAlerts(t.otherTeacher).empty());
    }
}

// Thresholds are tried in three states: one set directly in the configuration, all saved through
// the endpoint, and one made unreadable.
TEST_F(Health, ThresholdsAreSettings) {
    std::vector<std::int64_t> kids;
    for (int i = 0; i < 2; ++i) kids.push_back(addChild(s, sun, "太阳" + std::to_string(i)));
    store::SetConfig(s.db(), "health_alert_day_children", "2");
    // The leave endpoint runs the outbreak check itself, so no call to raiseOutbreakAlerts is
    // needed; the second child reaches the lowered threshold of two.
    for (std::int64_t k : kids) EXPECT_EQ(s.post(kLeave, leave(k, "病假", "红眼"), teacher).status, 200);
    EXPECT_EQ(openAlerts(admin), std::vector<std::string>{"太阳班 红眼 2"});
    // The principal edits them; the first refusal in order, nothing written.
    const char* kPath = "/api/health-alerts/thresholds";
    // The test has set just day_children; the other two values are the defaults.
    EXPECT_EQ(s.get(kPath, admin).data(), (json{{"day_children", 2}, {"window_children", 5}, {"window_days", 3}}));
    const json good{{"day_children", 4}, {"window_children", 6}, {"window_days", 5}};
    // Each body has one bad value among good ones. 0 and 100 lie just outside 1 to 99, and 32 just
    // outside 1 to 31. The text "4" is refused for its type instead of being converted to a
    // number.
    for (const auto& [body, message] : std::vector<std::pair<json, const char*>>{
             {json{{"day_children", 0}, {"window_children", 6}, {"window_days", 5}}, "预警人数需为 1—99 人"},
             {json{{"day_children", 4}, {"window_children", 100}, {"window_days", 5}}, "预警人数需为 1—99 人"},
             {json{{"day_children", 4}, {"window_children", 6}, {"window_days", 32}}, "统计天数需为 1—31 天"},
             {json{{"day_children", "4"}, {"window_children", 6}, {"window_days", 5}}, "参数格式不正确"}}) {
        const Reply r = s.put(kPath, body, admin);
        EXPECT_EQ(r.status, 400) << body;
        EXPECT_EQ(r.message(), message) << body;
    }
    // A teacher may neither change the thresholds nor read them.
    EXPECT_EQ(s.put(kPath, good, teacher).status, 403);
    EXPECT_EQ(s.get(kPath, teacher).status, 403);
    const Reply saved = s.put(kPath, good, admin);
    EXPECT_EQ(saved.data(), good);
    EXPECT_EQ(lastLog(s),
              (std::vector<std::string>{"晨检管理", "修改", "健康预警", "预警阈值 单日 4 人，5 天内 6 人"}));
    // The running server's database already gives the saved value, so the new thresholds apply
    // without a restart.
    EXPECT_EQ(api::alertThresholds(s.db()).windowDays, 5);

    // Each setting falls back on its own: the unreadable one returns to 3, while window_children
    // keeps the 6 saved above.
    store::SetConfig(s.db(), "health_alert_day_children", "x");  // unusable: the default
    EXPECT_EQ(api::alertThresholds(s.db()).dayChildren, 3);
    EXPECT_EQ(api::alertThresholds(s.db()).windowChildren, 6);
}

// Follows one alert from its third case through refused and accepted handling to a fourth case
// that must not open it again.
TEST_F(Health, ThreeSickLeavesRaiseAnAlertThatStaysHandled) {
    std::vector<std::int64_t> kids;
    for (const char* name : {"甲", "乙", "丙", "丁"}) kids.push_back(addChild(s, sun, name));
    for (int i = 0; i < 2; ++i) s.post(kLeave, leave(kids[i], "病假", "发热"), teacher);
    EXPECT_TRUE(openAlerts(admin).empty());
    // Cases are grouped by symptom; a diagnosis on one of them does not set it apart.
    s.post(kLeave, leave(kids[2], "病假", "发热", "流感"), teacher);

    const json alerts = s.get("/api/health-alerts", teacher).data();
    ASSERT_EQ(alerts.size(), 1u);
    const json& a = alerts[0];
    EXPECT_EQ(a["class_id"], sun);
    EXPECT_EQ(a["class_name"], "太阳班");
    EXPECT_EQ(a["symptom"], "发热");
    EXPECT_EQ(a["children"], json::array({"甲", "乙", "丙"}));
    const std::string handle = "/api/health-alerts/" + std::to_string(a["id"].get<std::int64_t>()) + "/handle";

    // Taken after the leaves, which write log entries of their own, so that the comparison below
    // covers just the refused attempts.
    const std::int64_t logs = logCount(s);
    // A note of spaces counts as empty, and a body that is an array is refused as well.
    expectRefusals(
        s, handle, teacher,
        {{json{{"note", "  "}}, "请填写处理说明"}, {json{{"note", repeat("说", 201)}}, "处理说明不能超过 200 个字符"}},
        {"[]"});
    Reply r = s.post("/api/health-alerts/999/handle", json{{"note", "已上报"}}, admin);
    EXPECT_EQ(r.message(), "预警不存在");
    r = s.post(handle, json{{"note", "已上报"}}, otherTeacher);
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(r.message(), "只能处理本班的预警");
    EXPECT_EQ(logCount(s), logs);

    // The surrounding spaces are removed before the note is stored and logged, as the next two
    // checks show.
    r = s.post(handle, json{{"note", " 已通知家长并上报疾控 "}}, teacher);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(lastLog(s),
              (std::vector<std::string>{"晨检管理", "处理预警", "太阳班 发热", "已处理：已通知家长并上报疾控"}));
    EXPECT_EQ(s.db().queryOne("SELECT handle_note, handler_name FROM health_alert")->text(0), "已通知家长并上报疾控");
    // Handling takes the alert off the open list but keeps its row: the table still counts one at
    // the end.
    EXPECT_TRUE(openAlerts(admin).empty());
    // Handling happens once; not even the principal can overwrite the first note.
    EXPECT_EQ(s.post(handle, json{{"note", "再次"}}, admin).message(), "该预警已处理");

    // A fourth case of the same days joins the handled alert; none reopens.
    s.post(kLeave, leave(kids[3], "病假", "发热"), teacher);
    EXPECT_TRUE(openAlerts(admin).empty());
    EXPECT_EQ(s.db().queryInt("SELECT COUNT(*) FROM health_alert"), 1);
    // The child is added to the existing alert, so its list grows from three to four while the
    // alert stays handled.
    EXPECT_EQ(s.db().queryInt("SELECT COUNT(*) FROM health_alert_child"), 4);
}

// One leave written directly and two checks saved in one batch make three; the batch request has
// to run the outbreak check for the alert to appear.
TEST_F(Health, AMorningBatchWithTheSignRaisesTheAlert) {
    std::vector<std::int64_t> kids;
    for (const char* name : {"甲", "乙", "丙"}) kids.push_back(addChild(s, sun, name));
    sickLeave(kids[0], 0, "咳嗽");
    json items = json::array();
    // Starts at 1 because the first child already counts through the leave. These two are abnormal
    // by the mouth, not by the temperature, so the symptom has to come from the note.
    for (int i = 1; i < 3; ++i)
        items.push_back({{"child_id", kids[i]},
                         {"checked", true},
                         {"temperature", 36.8},
                         {"mouth", "异常"},
                         {"abnormal_note", "咳嗽有痰"},
                         {"handle", "留观"}});
    Reply r = s.post("/api/morning-checks/batch", json{{"class_id", sun}, {"items", items}}, teacher);
    EXPECT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(openAlerts(teacher), std::vector<std::string>{"太阳班 咳嗽 3"});
    EXPECT_EQ(api::morningSymptoms(37.3, "发烧，呕吐"), (std::vector<std::string>{"发热", "呕吐"}));
    EXPECT_EQ(api::morningSymptoms(37.2, "其他"), std::vector<std::string>{});
}

// Builds a history of leave and attendance, reads it through the register, then writes follow-ups
// to one sick day and checks what is kept, logged and refused.
TEST_F(Health, TheRegisterShowsEachSickDayItsReturnAndItsFollowUp) {
    const std::int64_t ming = addChild(s, sun, "王小明");
    const std::int64_t hong = addChild(s, sun, "李小红");
    const std::int64_t gang = addChild(s, moon, "张小刚");
    // 王小明: sick three and two days ago, back yesterday; 李小红: personal
    // leave (not listed); 张小刚 of the other class, sick today, not back.
    s.db().exec(
        "INSERT INTO attendance (child_id, att_date, leave_type, symptom, diagnosis) VALUES "
        "(?, ?, '病假', '皮疹', '水痘'), (?, ?, '病假', '', ''), (?, ?, '', '', ''), (?, ?, '事假', '', '')",
        {ming, daysFromToday(-3), ming, daysFromToday(-2), ming, daysFromToday(-4), hong, daysFromToday(-2)});
    // Must run before the next insert: now it matches just the day four days ago, later it would
    // also overwrite the check-in times of yesterday's rows.
    s.db().exec("UPDATE attendance SET check_in_at = att_date || ' 08:00:00' WHERE leave_type = ''");
    s.db().exec("INSERT INTO attendance (child_id, att_date, check_in_at) VALUES (?, ?, ?), (?, ?, ?)",
                {ming, daysFromToday(-1), daysFromToday(-1) + " 08:10:00", hong, daysFromToday(-1),
                 daysFromToday(-1) + " 08:00:00"});
    s.post(kLeave, leave(gang, "病假", "发热"), admin);

    const std::string range = "?date_from=" + daysFromToday(-7) + "&date_to=" + util::today();
    json list = s.get("/api/health-followups" + range, admin).data()["list"];
    ASSERT_EQ(list.size(), 3u);
    // Newest first: today, two days ago, three days ago. With no later check-in, the return date
    // is an empty string.
    EXPECT_EQ(list[0]["child_name"], "张小刚");
    EXPECT_EQ(list[0]["return_date"], "");
    EXPECT_EQ(list[1]["att_date"], daysFromToday(-2));
    EXPECT_EQ(list[2]["symptom"], "皮疹");
    EXPECT_EQ(list[2]["diagnosis"], "水痘");
    // Both sick days share one return. For the earlier one, the next day does not count because it
    // is leave too, and the attended day before it does not count because it is earlier.
    for (int i : {1, 2}) {
        EXPECT_EQ(list[i]["return_date"], daysFromToday(-1));
        EXPECT_EQ(list[i]["result"], "");
        EXPECT_EQ(list[i]["return_note"], 0);
    }
    // The teacher's total leaves out 张小刚, who is in the other class.
    EXPECT_EQ(s.get("/api/health-followups" + range + "&keyword=SD", teacher).data()["total"], 2);

    // The path takes the id of the attendance row, here the sick day three days ago; the follow-up
    // itself is kept in sick_followup.
    const std::string put = "/api/health-followups/" + std::to_string(list[2]["id"].get<std::int64_t>());
    Reply r = s.put(put, json{{"result", " 已结痂，医生开具复课证明 "}, {"return_note", true}}, teacher);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(lastLog(s),
              (std::vector<std::string>{"接送考勤", "病假回访", "王小明",
                                        "回访 " + daysFromToday(-3) + " 病假，复课证明有：已结痂，医生开具复课证明"}));
    // An empty result is accepted and replaces the old one; the log entry then ends after 无,
    // without the colon and text.
    r = s.put(put, json{{"result", ""}, {"return_note", false}}, admin);  // a change is a change
    EXPECT_EQ(lastLog(s)[3], "回访 " + daysFromToday(-3) + " 病假，复课证明无");
    s.put(put, json{{"result", "已痊愈"}, {"return_note", true}}, admin);
    // Index 1, not 2: the class filter removes 张小刚's row, and the others move up.
    const json row =
        s.get("/api/health-followups" + range + "&class_id=" + std::to_string(sun), admin).data()["list"][1];
    EXPECT_EQ(row["result"], "已痊愈");
    EXPECT_EQ(row["return_note"], 1);
    // The name of whoever saved last; the first save was the teacher's.
    EXPECT_EQ(row["followup_by"], "园长");
    // Three saves for one sick day rewrite the same row.
    EXPECT_EQ(s.db().queryInt("SELECT COUNT(*) FROM sick_followup"), 1);

    // Refusals, in their order; none writes.
    const std::int64_t logs = logCount(s);
    // A real attendance id, but of personal leave. It must be answered like an id that does not
    // exist, as must the non-numeric abc below.
    const std::int64_t personal = s.db().queryInt("SELECT id FROM attendance WHERE leave_type = '事假'");
    const struct {
        std::string path;
        json body;
        std::string token;
        int status;
        const char* message;
    } refusals[] = {
        {put, json{{"result", repeat("好", 201)}}, admin, 400, "回访结果不能超过 200 个字符"},
        {put, json{{"return_note", "有"}}, admin, 400, "参数格式不正确"},
        {"/api/health-followups/" + std::to_string(personal), json::object(), admin, 400, "病假记录不存在"},
        {"/api/health-followups/abc", json::object(), admin, 400, "病假记录不存在"},
        {put, json::object(), otherTeacher, 403, "只能登记本班幼儿"},
    };
    for (const auto& tc : refusals) {
        r = s.put(tc.path, tc.body, tc.token);
        EXPECT_EQ(r.status, tc.status) << tc.path;
        EXPECT_EQ(r.message(), tc.message) << tc.path;
    }
    // Neither a log entry nor a change to the stored result came from the refused requests.
    EXPECT_EQ(logCount(s), logs);
    EXPECT_EQ(s.db().queryOne("SELECT result FROM sick_followup")->text(0), "已痊愈");
}

// Gives both classes one sick child and one alert, then asks as a teacher with a class, a teacher
// without one, and the principal.
TEST_F(Health, TeachersKeepToTheirClass) {
    const std::int64_t mine = addChild(s, sun, "甲");
    const std::int64_t theirs = addChild(s, moon, "乙");
    s.addUser("t_none", "secret123", "teacher");
    const std::string none = s.sessionFor("t_none");
    for (std::int64_t child : {mine, theirs}) sickLeave(child, 0, "发热");
    // Inserted directly because one case per class is below the threshold. No children are
    // attached, and the list must show the alerts all the same.
    s.db().exec(
        "INSERT INTO health_alert (class_id, symptom, alert_date, last_date) VALUES (?, '发热', ?, ?), (?, '发热', ?, "
        "?)",
        {sun, util::today(), util::today(), moon, util::today(), util::today()});
    const std::string other = "?class_id=" + std::to_string(moon);
    const char* kRefused = "当前账号未绑定班级，请联系园长";
    // Asking for another class and having no class at all are refused alike, with the same
    // message.
    const std::vector<std::pair<std::string, std::string>> refused{{teacher, other}, {none, ""}};
    for (const std::string path : {"/api/health-followups", "/api/health-alerts"}) {
        for (const auto& [token, query] : refused) {
            Reply r = s.get(path + query, token);
            EXPECT_EQ(r.status, 403) << path << query;
            EXPECT_EQ(r.message(), kRefused) << path << query;
        }
    }
    // Without a class_id the teacher's list narrows to the teacher's own class instead of being
    // refused.
    Reply r = s.get("/api/health-followups", teacher);
    ASSERT_EQ(r.data()["total"], 1);
    EXPECT_EQ(r.data()["list"][0]["child_name"], "甲");
    EXPECT_EQ(s.get("/api/health-alerts", teacher).data().size(), 1u);
    EXPECT_EQ(s.get("/api/health-alerts", admin).data().size(), 2u);
    EXPECT_EQ(s.get("/api/health-alerts" + other, admin).data()[0]["class_name"], "月亮班");

    const std::int64_t theirLeave = s.db().queryInt("SELECT id FROM attendance WHERE child_id = ?", {theirs});
    r = s.put("/api/health-followups/" + std::to_string(theirLeave), json{{"result", "x"}}, teacher);
    EXPECT_EQ(r.status, 403);
    // Registering leave for the other class's child answers with the same words as for a child
    // that does not exist.
    r = s.post(kLeave, leave(theirs, "病假", "发热"), teacher);
    EXPECT_EQ(r.message(), "幼儿不存在或不属于本班");
    // The export is closed to teachers even when they name no other class.
    EXPECT_EQ(s.get("/api/exports/health-followups", teacher).status, 403);
}

TEST_F(Health, TheMorningRosterAndTheDashboardShowTheDaysLeave) {
    const std::int64_t ming = addChild(s, sun, "王小明");
    const std::int64_t hong = addChild(s, sun, "李小红");
    addChild(s, sun, "张小刚");
    s.post(kLeave, leave(ming, "病假", "呕吐"), teacher);
    s.post(kLeave, leave(hong, "事假"), teacher);
    const json list = s.get("/api/morning-checks/roster?class_id=" + std::to_string(sun), teacher).data()["list"];
    ASSERT_EQ(list.size(), 3u);
    // Type and symptom are joined into one string for comparison. Reading them as std::string
    // throws on null, so a child without leave must still carry both fields as empty strings, as
    // the third one does.
    EXPECT_EQ(list[0]["leave_type"].get<std::string>() + list[0]["symptom"].get<std::string>(), "病假呕吐");
    EXPECT_EQ(list[1]["leave_type"].get<std::string>() + list[1]["symptom"].get<std::string>(), "事假");
    EXPECT_EQ(list[2]["leave_type"].get<std::string>() + list[2]["symptom"].get<std::string>(), "");
    // Another day's roster knows nothing of today's leave.
    const json yesterday =
        s.get("/api/morning-checks/roster?class_id=" + std::to_string(sun) + "&date=" + daysFromToday(-1), teacher)
            .data();
    EXPECT_EQ(yesterday["list"][0]["leave_type"], "");

    addChild(s, moon, "月亮");
    // The highest id belongs to the child added on the line before.
    s.post(kLeave, leave(s.db().queryInt("SELECT MAX(id) FROM child"), "病假"), admin);
    const json all = s.get("/api/dashboard", admin).data();
    // The principal's figures cover both classes: 王小明 and the moon child sick, 李小红 on personal
    // leave. The teacher's, below, leave out the moon child: two on leave, one of them sick.
    EXPECT_EQ(all["leave_count"], 3);
    EXPECT_EQ(all["sick_leave_count"], 2);
    const json mine = s.get("/api/dashboard", teacher).data();
    EXPECT_EQ(mine["leave_count"], 2);
    EXPECT_EQ(mine["sick_leave_count"], 1);
}

// A file made before the symptom columns: its attendance table has none.
TEST(HealthUpgrade, AnOlderFileOpensWithItsRowsAndGainsTheColumns) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("data"));
    const std::string path = dir.file("data/sproutdesk.db");
    {
        // Opened without a server, so the file holds just this table. It is closed and released at
        // the end of the block, before the first server opens it.
        auto old = store::Database::openURI(store::fileURI(path));
        old->exec(
            "CREATE TABLE attendance (id INTEGER PRIMARY KEY AUTOINCREMENT, child_id INTEGER NOT NULL, "
            "att_date TEXT NOT NULL, check_in_at TEXT NOT NULL DEFAULT '', check_out_at TEXT NOT NULL DEFAULT '', "
            "pickup_person TEXT NOT NULL DEFAULT '', proxy_name TEXT NOT NULL DEFAULT '', "
            "proxy_relation TEXT NOT NULL DEFAULT '', proxy_entrust TEXT NOT NULL DEFAULT '', "
            "leave_type TEXT NOT NULL DEFAULT '', operator_id INTEGER DEFAULT NULL, "
            "operator_name TEXT NOT NULL DEFAULT '', created_at TEXT NOT NULL DEFAULT '', "
            "updated_at TEXT NOT NULL DEFAULT '', is_deleted INTEGER NOT NULL DEFAULT 0)");
        // A sick day followed by an attended one, so that the register has a return date to find
        // in the old rows.
        old->exec(
            "INSERT INTO attendance (child_id, att_date, leave_type, operator_name, check_in_at) VALUES "
            "(1, '2025-11-03', '病假', '孙老师', ''), (1, '2025-11-04', '', '孙老师', '2025-11-04 08:00:00')");
        old->close();
    }
    // The second pass meets a file that already has the columns. SQLite refuses to add a column
    // twice, so the upgrade has to notice them.
    for (int start = 0; start < 2; ++start) {  // the upgrade, then a later start
        SCOPED_TRACE(start);
        TestServer s(dir.path());
        const auto rows = s.db().query("SELECT att_date, leave_type, symptom, diagnosis FROM attendance ORDER BY id");
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].text("leave_type") + "|" + rows[0].text("symptom") + "|" + rows[0].text("diagnosis"),
                  "病假||");
        EXPECT_EQ(rows[1].text("att_date"), "2025-11-04");
        const std::string admin = s.sessionFor("admin");
        // The class of the first start is still in the file at the second, so the name carries the
        // start's number.
        const std::int64_t klass = addClass(s, "班" + std::to_string(start));
        // Both old rows are moved to a child that exists now, because the register needs one to
        // show them under.
        s.db().exec("UPDATE attendance SET child_id = ?", {addChild(s, klass, "旧" + std::to_string(start))});
        const json list = s.get("/api/health-followups?date_from=2025-11-01&date_to=2025-11-30", admin).data()["list"];
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0]["symptom"], "");
        EXPECT_EQ(list[0]["return_date"], "2025-11-04");
        // The attendance rows stay behind; the second start gives them to its own new child.
        s.db().exec("DELETE FROM child");
    }
}

}  // namespace
}  // namespace sd::test
