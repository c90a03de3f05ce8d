// Pick-up attendance of the day: the state table, the registered-collector
// test, proxy collection with its confirmation, and the roster.
#include <thread>

#include "api/attendance.h"
#include "support/school.h"
#include "util/text.h"

namespace sd::test {
namespace {

// Plays out one day of pick-up attendance over HTTP: check-in, check-out or leave, followed by a
// look at the reply, today's row and the operation log. A child's day goes from no row to leave,
// or from no row to checked in and then checked out. The tests pin which steps are accepted, which
// refusal wins when several apply, and what two simultaneous check-outs leave behind. Rows are
// looked up by util::today(), so the steps of a test must fall on one calendar day.
constexpr const char* kIn = "/api/attendance/check-in";
constexpr const char* kOut = "/api/attendance/check-out";
constexpr const char* kLeave = "/api/attendance/leave";

// Each test gets a new server with two classes, a teacher bound to the sun class and a session for
// the principal. The helpers read today's row from the database, so a test does not depend on the
// reply alone.
class Attendance : public ::testing::Test {
protected:
    void SetUp() override {
        sun = addClass(s, "太阳班");
        moon = addClass(s, "月亮班");
        addTeacher(s, "t_sun", sun, "孙老师");
        teacher = s.sessionFor("t_sun");
        admin = s.sessionFor("admin");
    }
    // A child of the sun class collected by 王大明 or those on its list.
    std::int64_t child(const std::string& name = "王小明", const std::string& list = "奶奶 王秀英 13800000000") {
        const std::int64_t id = addChild(s, sun, name);
        // The registered collectors are one free text on the child, separate from the guardian's
        // name, which is not set here; a check-out is matched against both.
        s.db().exec("UPDATE child SET pickup_person = ? WHERE id = ?", {list, id});
        return id;
    }
    // Today's live row of the child as text, or "" when there is none.
    std::string row(std::int64_t childID) {
        // SELECT * puts each column into the text, so comparing two snapshots reveals a change in
        // any field, operator and times included.
        auto r = s.db().queryOne("SELECT * FROM attendance WHERE child_id = ? AND att_date = ? AND is_deleted = 0",
                                 {childID, util::today()});
        if (!r) return "";
        std::string out;
        for (std::size_t i = 0; i < r->cols.size(); ++i) out += (*r->names)[i] + "=" + r->text(i) + ";";
        return out;
    }
    // Returns "" both for an empty column and for no live row, so an empty result alone does not
    // prove that a row exists. The column name is spliced into the SQL and must be a fixed name.
    std::string column(std::int64_t childID, const std::string& col) {
        auto r =
            s.db().queryOne("SELECT " + col + " FROM attendance WHERE child_id = ? AND att_date = ? AND is_deleted = 0",
                            {childID, util::today()});
        return r ? r->text(0) : "";
    }
    std::string proxies(std::int64_t childID) {
        return column(childID, "proxy_name") + "|" + column(childID, "proxy_relation") + "|" +
               column(childID, "proxy_entrust");
    }
    static json out(std::int64_t childID, const std::string& person, json extra = json::object()) {
        json j{{"child_id", childID}, {"pickup_person", person}};
        j.update(extra);
        return j;
    }

    TestServer s;
    std::int64_t sun = 0, moon = 0;
    std::string teacher, admin;
};

enum class State { None, Leave, In, Out };

TEST_F(Attendance, EveryTransitionOfTheDay) {
    const char* kNotIn = "该幼儿今日尚未签到，不能签退";
    const char* kOnLeave = "该幼儿今日已登记请假，不能签到";
    const char* kAlreadyIn = "该幼儿今日已签到，不能登记请假";
    // Four states times three actions give the twelve cases. A check-in after a check-in or
    // check-out is accepted but changes nothing, which is why refusal and changes are separate: an
    // empty refusal with changes false means such a repeat.
    const struct {
        State from;
        const char* action;   // kIn, kOut or kLeave
        const char* refusal;  // "" when accepted
        bool changes;         // accepted with a change and a log entry
    } cases[] = {
        {State::None, kIn, "", true},
        {State::None, kOut, kNotIn, false},
        {State::None, kLeave, "", true},
        {State::Leave, kIn, kOnLeave, false},
        {State::Leave, kOut, kNotIn, false},
        {State::Leave, kLeave, "", true},
        {State::In, kIn, "", false},
        {State::In, kOut, "", true},
        {State::In, kLeave, kAlreadyIn, false},
        {State::Out, kIn, "", false},
        {State::Out, kOut, "该幼儿今日已签退", false},
        {State::Out, kLeave, kAlreadyIn, false},
    };
    int n = 0;
    for (const auto& tc : cases) {
        const std::int64_t id = child("童" + std::to_string(++n));
        // Each state reached through the API by the principal, the first
        // check-in moved to 07:00 so that a repeat can be told from it.
        if (tc.from == State::Leave) {
            // The principal sets up the state, so the operator name written by the teacher's
            // action below can be told from the one the setup left.
            ASSERT_EQ(s.post(kLeave, json{{"child_id", id}, {"leave_type", "病假"}}, admin).status, 200);
        }
        if (tc.from == State::In || tc.from == State::Out) {
            ASSERT_EQ(s.post(kIn, json{{"child_id", id}}, admin).status, 200);
            s.db().exec("UPDATE attendance SET check_in_at = ? WHERE child_id = ?", {util::today() + " 07:00:00", id});
        }
        if (tc.from == State::Out) {
            ASSERT_EQ(s.post(kOut, out(id, "王大明"), admin).status, 200);
        }
        const std::string before = row(id);
        const std::int64_t logs = logCount(s);

        // The actions are compared as pointers, not as text. This works because the table holds
        // the very constants named here, so a new case must use kIn, kOut or kLeave and not a
        // literal.
        const json body = tc.action == kIn    ? json{{"child_id", id}}
                          : tc.action == kOut ? out(id, "王大明")
                                              : json{{"child_id", id}, {"leave_type", "事假"}};
        Reply r = s.post(tc.action, body, teacher);
        const std::string what = std::string(tc.action) + " from state " + std::to_string(static_cast<int>(tc.from));
        if (*tc.refusal) {
            EXPECT_EQ(r.status, 400) << what;
            EXPECT_EQ(r.message(), tc.refusal) << what;
        } else {
            EXPECT_EQ(r.status, 200) << what << r.text;
        }
        EXPECT_EQ(logCount(s), logs + (tc.changes ? 1 : 0)) << what;
        // Checks both directions: an accepted change must alter the row, and a refusal or repeat
        // must leave it as it was. From state None the earlier text is empty, so a refusal must
        // not create a row either.
        EXPECT_EQ(row(id) == before, !tc.changes) << what;
        if (tc.changes) {
            EXPECT_EQ(column(id, "operator_name"), "孙老师") << what;
        }
        // Only the repeated check-in gets here, from In and from Out. The reply must give the
        // 07:00 of the first check-in, not the present time.
        if (tc.action == kIn && !tc.changes && !*tc.refusal) {
            EXPECT_EQ(r.data(), (json{{"message", "该幼儿今日已签到，重复签到以第一次为准"},
                                      {"check_in_at", util::today() + " 07:00:00"}}))
                << what;
        }
    }
    // The leave registered twice ends as the second type.
    EXPECT_EQ(s.db().queryInt("SELECT COUNT(*) FROM attendance WHERE leave_type = '事假'"), 2);
}

TEST_F(Attendance, EntriesRepliesAndRowsOfEachAction) {
    const std::int64_t id = child("王小明");
    Reply r = s.post(kIn, json{{"child_id", id}}, teacher);
    ASSERT_EQ(r.status, 200);
    const std::string at = r.data()["check_in_at"];
    EXPECT_EQ(at.substr(0, 10), util::today());
    EXPECT_EQ(column(id, "check_in_at"), at);
    EXPECT_EQ(lastLog(s), (std::vector<std::string>{"接送考勤", "签到", "王小明", "入园签到 " + util::today()}));

    // The guardian collects, so the proxy fields sent along are dropped, no confirmation is asked
    // for, and the log shows an ordinary check-out.
    r = s.post(kOut,
               out(id, "王大明", {{"proxy_name", "张三"}, {"proxy_relation", "邻居"}, {"proxy_entrust", "王大明"}}),
               teacher);
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(column(id, "check_out_at"), r.data()["check_out_at"]);
    EXPECT_EQ(column(id, "pickup_person"), "王大明");
    EXPECT_EQ(proxies(id), "||");
    EXPECT_EQ(lastLog(s), (std::vector<std::string>{"接送考勤", "签退", "王小明", "离园签退，接送人 王大明"}));

    const std::int64_t sick = child("李小红");
    r = s.post(kLeave, json{{"child_id", sick}, {"leave_type", " 病假 "}}, teacher);
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.data().is_null());
    EXPECT_EQ(column(sick, "leave_type"), "病假");
    EXPECT_EQ(column(sick, "check_in_at"), "");
    EXPECT_EQ(lastLog(s), (std::vector<std::string>{"接送考勤", "请假", "李小红", "登记病假 " + util::today()}));
    ASSERT_EQ(s.post(kLeave, json{{"child_id", sick}, {"leave_type", "事假"}}, teacher).status, 200);
    EXPECT_EQ(column(sick, "leave_type"), "事假");
    EXPECT_EQ(lastLog(s)[3], "登记事假 " + util::today());

    // A child who left is not on the roster but is still accepted.
    const std::int64_t left = addChild(s, sun, "已离园", "离园");
    EXPECT_EQ(s.post(kIn, json{{"child_id", left}}, teacher).status, 200);
    EXPECT_EQ(s.post(kOut, out(left, "王大明"), teacher).status, 200);

    // Yesterday's row is not carried over: a new day starts with none.
    const std::int64_t late = child("夜归");
    // Yesterday's row is checked in and still open. If the lookup ignored the date, the check-out
    // below would be accepted.
    s.db().exec("INSERT INTO attendance (child_id, att_date, check_in_at) VALUES (?, ?, ?)",
                {late, daysFromToday(-1), daysFromToday(-1) + " 17:00:00"});
    EXPECT_EQ(s.post(kOut, out(late, "王大明"), teacher).message(), "该幼儿今日尚未签到，不能签退");
    EXPECT_EQ(s.post(kIn, json{{"child_id", late}}, teacher).status, 200);
}

TEST_F(Attendance, RegisteredCollectorsAndProxies) {
    // Sent with each case, registered or not, and padded with spaces: a registered collector must
    // leave the three proxy columns empty, an unregistered one must fill them with the trimmed
    // values.
    const json proxy{
        {"proxy_name", " 张三 "}, {"proxy_relation", " 邻居 "}, {"proxy_entrust", " 王大明 "}, {"confirmed", true}};
    // A collector is registered if the trimmed name equals the guardian's or occurs anywhere in
    // the registered text. So 英 passes as part of 王秀英, while 王大 fails: it is only part of the
    // guardian 王大明, and the text does not contain it.
    const struct {
        std::string person;
        bool registered;
    } cases[] = {
        {"王大明", true},                                             // the guardian exactly
        {" 王秀英 ", true},                                           // a full name inside the registered text
        {"秀英", true},                                               // and any part of it
        {"英", true},        {"奶奶 王秀英", true}, {"王大", false},  // part of the guardian is not the guardian
        {"王大明明", false}, {"李四", false},
    };
    int n = 0;
    for (const auto& tc : cases) {
        const std::string childName = "童" + std::to_string(++n);
        const std::int64_t id = child(childName);
        ASSERT_EQ(s.post(kIn, json{{"child_id", id}}, teacher).status, 200);
        json body = out(id, tc.person);
        body.update(proxy);
        Reply r = s.post(kOut, body, teacher);
        ASSERT_EQ(r.status, 200) << tc.person << r.text;
        const std::string name = util::trim(tc.person);
        EXPECT_EQ(column(id, "pickup_person"), name);
        if (tc.registered) {
            EXPECT_EQ(proxies(id), "||") << name;
            EXPECT_EQ(lastLog(s),
                      (std::vector<std::string>{"接送考勤", "签退", childName, "离园签退，接送人 " + name}));
        } else {
            EXPECT_EQ(proxies(id), "张三|邻居|王大明") << name;
            EXPECT_EQ(lastLog(s), (std::vector<std::string>{"接送考勤", "代接登记", childName,
                                                            "代接人 张三（邻居），委托人 王大明"}))
                << name;
        }
    }
}

TEST_F(Attendance, RefusalsInTheirOrder) {
    const std::int64_t mine = child();
    const std::int64_t theirs = addChild(s, moon, "外班");
    const std::int64_t gone = child("已删除");
    const std::int64_t notIn = child("未签到");
    s.db().exec("UPDATE child SET is_deleted = 1 WHERE id = ?", {gone});
    ASSERT_EQ(s.post(kIn, json{{"child_id", mine}}, teacher).status, 200);
    const char* others = "接送人不在登记名单内，请填写代接人姓名、关系与委托人";
    const char* confirm = "请确认已与委托人核实代接信息";
    const json all{{"proxy_name", "张三"}, {"proxy_relation", "邻居"}, {"proxy_entrust", "王大明"}};
    auto with = [&](json extra) {
        json j = all;
        j.update(extra);
        return j;
    };
    const std::int64_t logs = logCount(s);

    // Many cases break several rules at once, so the message shows which is tested first:
    // collector's name, child, check-in, proxy details, then confirmation. Child 999 with a blank
    // name is told about the name, and a blank proxy_relation wins over confirmed being false.
    // U+3000, the full-width space, is trimmed like any blank, null counts as missing, and leaving
    // out confirmed is the same as false.
    expectRefusals(s, kOut, teacher,
                   {
                       {out(999, ""), "请填写接送人姓名"},
                       {out(999, " \u3000 "), "请填写接送人姓名"},
                       {out(999, "王大明"), "幼儿不存在"},
                       {out(gone, "王大明"), "幼儿不存在"},
                       {out(notIn, "李四", all), "该幼儿今日尚未签到，不能签退"},
                       {out(mine, "李四", {{"confirmed", true}}), others},
                       {out(mine, "李四", with({{"proxy_name", " "}, {"confirmed", true}})), others},
                       {out(mine, "李四", with({{"proxy_relation", "\u3000"}, {"confirmed", false}})), others},
                       {out(mine, "李四", with({{"proxy_entrust", nullptr}})), others},
                       {out(mine, "李四", with({{"confirmed", false}})), confirm},
                       {out(mine, "李四", all), confirm},
                   },
                   {"", "{", "[]", R"({"child_id": "1"})", R"({"confirmed": "yes", "pickup_person": "王大明"})"});
    // This child has not checked in either, so the 403 shows that the class is tested before the
    // day's state.
    Reply r = s.post(kOut, out(theirs, "王大明"), teacher);
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(r.code(), 40300);
    EXPECT_EQ(r.message(), "只能登记本班幼儿");

    s.addUser("t_none", "secret123", "teacher");
    const std::string none = s.sessionFor("t_none");
    for (const std::string& token : {teacher, none}) {
        expectRefusals(s, kIn, token,
                       {{json{{"child_id", theirs}}, "幼儿不存在或不属于本班"},
                        {json{{"child_id", gone}}, "幼儿不存在或不属于本班"},
                        {json{{"child_id", 0}}, "幼儿不存在或不属于本班"}},
                       {"", R"({"child_id": 1.5})"});
        // The leave type is judged before the child: a child of another class with an unlisted
        // type is told about the type.
        expectRefusals(s, kLeave, token,
                       {{json{{"child_id", theirs}, {"leave_type", "年假"}}, "请选择请假类型（病假/事假）"},
                        {json{{"child_id", 999}}, "请选择请假类型（病假/事假）"},
                        {json{{"child_id", theirs}, {"leave_type", "病假"}}, "幼儿不存在或不属于本班"}},
                       {"{", R"({"leave_type": 1})"});
    }
    EXPECT_EQ(s.post(kOut, out(mine, "王大明"), none).message(), "只能登记本班幼儿");
    EXPECT_EQ(logCount(s), logs);
    // The one row is the check-in made at the start of the test; none of the refused calls added
    // another.
    EXPECT_EQ(s.db().queryInt("SELECT COUNT(*) FROM attendance"), 1);
    EXPECT_EQ(column(mine, "check_out_at"), "");
}

TEST_F(Attendance, RacingCheckOutsKeepTheFirstCollector) {
    for (int round = 0; round < 12; ++round) {
        const std::int64_t id = child("童" + std::to_string(round));
        ASSERT_EQ(s.post(kIn, json{{"child_id", id}}, teacher).status, 200);
        const std::int64_t logs = logCount(s);
        Reply replies[2];
        // Both people are registered for this child, one as guardian and one in the list, so
        // neither request can fail for want of proxy details and only the race decides.
        const char* people[2] = {"王大明", "王秀英"};
        std::vector<std::thread> threads;
        for (int i = 0; i < 2; ++i)
            threads.emplace_back([&, i] {
                httplib::Client http("127.0.0.1", s.port());
                auto res = http.Post(kOut, {{"Authorization", "Bearer " + teacher}}, out(id, people[i]).dump(),
                                     "application/json");
                // Each thread fills only its own slot, read after the joins. Parsing is told not
                // to throw, because an exception escaping the thread function would end the whole
                // test program; a body that is not JSON becomes a discarded value.
                if (res) replies[i] = Reply{res->status, json::parse(res->body, nullptr, false), res->body, {}};
            });
        for (auto& t : threads) t.join();
        // If neither request got 200, this picks slot 1 and the next check fails; if both did, the
        // check on the other slot fails. So exactly one must win.
        const int winner = replies[0].status == 200 ? 0 : 1;
        EXPECT_EQ(replies[winner].status, 200) << round;
        EXPECT_EQ(replies[1 - winner].status, 400) << round;
        EXPECT_EQ(replies[1 - winner].message(), "该幼儿今日已签退") << round;
        EXPECT_EQ(column(id, "pickup_person"), people[winner]) << round;
        EXPECT_EQ(column(id, "check_out_at"), replies[winner].data()["check_out_at"]) << round;
        EXPECT_EQ(logCount(s), logs + 1) << round;
    }
}

TEST_F(Attendance, RosterOfTodayWithItsCounters) {
    // The children are created in this order, and the roster is read by position below: index 1 is
    // b, 2 is c and 3 is d.
    const std::int64_t a = child("甲甲"), b = child("乙乙"), c = child("丙丙"), d = child("丁丁");
    addChild(s, sun, "已离园", "离园");
    addChild(s, moon, "外班");
    ASSERT_EQ(s.post(kIn, json{{"child_id", a}}, teacher).status, 200);
    ASSERT_EQ(s.post(kIn, json{{"child_id", b}}, teacher).status, 200);
    ASSERT_EQ(s.post(kOut, out(b, "王秀英"), teacher).status, 200);
    ASSERT_EQ(s.post(kLeave, json{{"child_id", c}, {"leave_type", "病假"}}, teacher).status, 200);
    // Yesterday's and deleted rows are not today's.
    s.db().exec("INSERT INTO attendance (child_id, att_date, check_in_at) VALUES (?, ?, 'x')", {d, daysFromToday(-1)});
    // If deleted rows were not filtered out, d would show up as a third check-in instead of a
    // child with nothing recorded today.
    s.db().exec("INSERT INTO attendance (child_id, att_date, check_in_at, is_deleted) VALUES (?, ?, 'x', 1)",
                {d, util::today()});

    Reply r = s.get("/api/attendance/roster", teacher);
    ASSERT_EQ(r.status, 200) << r.text;
    const json& data = r.data();
    EXPECT_EQ(data["date"], util::today());
    EXPECT_EQ(data["class_id"], sun);
    EXPECT_EQ(data["total"], 4);
    // b stays in this count after its check-out, so the counters overlap: 2 in, 1 out and 1 on
    // leave, with d in none of them.
    EXPECT_EQ(data["checked_in"], 2);
    EXPECT_EQ(data["checked_out"], 1);
    EXPECT_EQ(data["leave"], 1);
    ASSERT_EQ(data["list"].size(), 4u);
    const json& second = data["list"][1];
    EXPECT_EQ(second["child_id"], b);
    EXPECT_EQ(second["pickup_person"], "王秀英");
    EXPECT_EQ(second["pickup_list"], "奶奶 王秀英 13800000000");
    EXPECT_EQ(second["guardian"], "王大明");
    EXPECT_EQ(second["class_name"], "太阳班");
    EXPECT_GT(second["att_id"].get<std::int64_t>(), 0);
    EXPECT_EQ(data["list"][2]["leave_type"], "病假");
    const json& last = data["list"][3];
    // An att_id of 0 marks a child with no live row today, who must still be listed.
    EXPECT_EQ(last["att_id"], 0);
    EXPECT_EQ(last["check_in_at"].get<std::string>() + last["check_out_at"].get<std::string>() +
                  last["pickup_person"].get<std::string>() + last["leave_type"].get<std::string>(),
              "");
    EXPECT_EQ(last.size(), 14u);  // the roster item's keys and `proxy_name`, the proxy mark
    EXPECT_EQ(last["proxy_name"], "");

    // The principal has no class to fall back on and must name one, while the teacher above could
    // leave it out.
    EXPECT_EQ(s.get("/api/attendance/roster", admin).message(), "请选择班级");
    EXPECT_EQ(s.get("/api/attendance/roster?class_id=999", admin).message(), "班级不存在");
    EXPECT_EQ(s.get("/api/attendance/roster?class_id=" + std::to_string(moon), admin).data()["total"], 1);
    const std::int64_t empty = addClass(s, "空班");
    // A class without children gives an empty array, not null and not an error.
    EXPECT_EQ(s.get("/api/attendance/roster?class_id=" + std::to_string(empty), admin).data()["list"], json::array());
}

}  // namespace
}  // namespace sd::test
